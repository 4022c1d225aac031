// SPDX-License-Identifier: MIT
// A credential file's text through its decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "handlers/credentials.h"
#include "json.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The sentinel holds an invalid byte, which no decoded text can.
  const std::string sentinel = "\xff sentinel";
  engine::Content record{sentinel, sentinel, sentinel};
  engine::Status s = engine::decodeContent(text, &record);
  if (!s.ok()) {
    // A failed decoding changes nothing and says why.
    FUZZ_CHECK(record.url == sentinel && record.label == sentinel &&
               record.credentials == sentinel);
    FUZZ_CHECK(!s.text().empty());
    return 0;
  }
  // Whatever the decoder accepts is one valid JSON value.
  FUZZ_CHECK(engine::json::isValidJson(text));
  for (const std::string* field : {&record.url, &record.label, &record.credentials}) {
    FUZZ_CHECK(*field == sentinel || engine::utf8::sanitize(*field) == *field);
  }
  return 0;
}
