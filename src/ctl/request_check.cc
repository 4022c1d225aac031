// SPDX-License-Identifier: MIT
#include "ctl/request_check.h"

#include "json.h"

namespace engine::ctl {

std::string jsonProblem(std::string_view text) {
  size_t offset = 0;
  const Status s = json::checkJson(text, &offset);
  if (s.ok()) return "";
  // The reader names the byte offset itself; here it is given in full below.
  std::string why = s.text();
  if (const size_t at = why.rfind(" at offset "); at != std::string::npos) why.resize(at);
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((b & 0xc0) != 0x80) {  // not a UTF-8 continuation byte
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) +
         " (byte offset " + std::to_string(offset) + "): " + why;
}

}  // namespace engine::ctl
