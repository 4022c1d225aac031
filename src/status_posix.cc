// SPDX-License-Identifier: MIT
#include <cstring>

#include "status.h"

namespace engine {

std::string errnoText(int errnum) {
  // The C library capitalises its texts ("No such file or directory"); the
  // engine shows them in lower case, as every failure text it prints.
  char buf[256];
  std::string text;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  text = strerror_r(errnum, buf, sizeof buf);
#else
  if (strerror_r(errnum, buf, sizeof buf) != 0) {
    return "errno " + std::to_string(errnum);
  }
  text = buf;
#endif
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace engine
