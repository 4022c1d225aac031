// SPDX-License-Identifier: MIT
// libFuzzer entry for the JSON reader: any bytes, no crash, and the object
// decoder agrees with the syntax check, and decoding over the text itself
// gives what the copying decoder gives.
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

  std::string copy(text);
  std::string cmd2 = "unchanged", key2 = "unchanged";
  const engine::json::Field fields2[] = {{"cmd", &cmd2}, {"key", &key2}};
  size_t front = 0;
  const engine::Status s2 = engine::json::decodeObjectInPlace(copy, fields2, &key2, &front);
  if (s2.ok() != s.ok() || s2.text() != s.text() || cmd2 != cmd) std::abort();
  if (s.ok() && (front != std::string::npos ? copy.substr(0, front) : key2) != key) std::abort();
  return 0;
}
