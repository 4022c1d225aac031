// SPDX-License-Identifier: MIT
#include <mach-o/dyld.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/self.h"

namespace engine::os {

// macOS reports the path by which the program was started. It may be
// relative (e.g. "./engine"); the manifest code makes it absolute from the
// working folder the process had at start-up, and resolves no links in it.
std::string executablePath(const char* /*argv0*/) {
  std::vector<char> buf(1024);
  auto size = static_cast<uint32_t>(buf.size());
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    // Too small: size now holds the length needed, the final NUL included.
    buf.resize(size);
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return "";
  }
  return std::string(buf.data());  // NUL-terminated by the call
}

}  // namespace engine::os

#include <sys/resource.h>

namespace engine::os {

// macOS has no per-process dumpable flag; reading another process's memory
// needs the debugger entitlement or root there, so the core limit is what is
// left to set.
void disableCoreDumps() {
  struct rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace engine::os
