// SPDX-License-Identifier: MIT
// libFuzzer entry for the JSON reader: any bytes, no crash, and the object
// decoder agrees with the syntax check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = engine::json::isValidJson(text);
  std::string cmd = "unchanged", key = "unchanged";
  const engine::json::Field fields[] = {{"cmd", &cmd}, {"key", &key}};
  const engine::Status s = engine::json::decodeObject(text, fields);
  // Invalid syntax never decodes; a failed decoding changes no field.
  if (!valid && s.ok()) std::abort();
  if (!s.ok() && (cmd != "unchanged" || key != "unchanged")) std::abort();
  return 0;
}
