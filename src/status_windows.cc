// SPDX-License-Identifier: MIT
#include <cstring>

#include "status.h"

namespace engine {

std::string errnoText(int errnum) {
  // Lower case, as every failure text the engine prints.
  char buf[256];
  if (strerror_s(buf, sizeof buf, errnum) != 0) return "errno " + std::to_string(errnum);
  std::string text = buf;
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace engine
