// SPDX-License-Identifier: MIT
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstring>

#include "os/self.h"

namespace engine::os {

// macOS reports the path by which the program was started; it may be
// relative, and the caller makes it absolute from the start-up working folder.
std::string executablePath(const char* /*argv0*/) {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // asks for the size
  std::string buf(size + 1, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return "";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

}  // namespace engine::os
