// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <vector>

#include "os/self.h"

namespace engine::os {

// Linux reports the executable through /proc/self/exe.
std::string executablePath(const char* /*argv0*/) {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace engine::os
