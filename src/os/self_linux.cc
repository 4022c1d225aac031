// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <string>
#include <vector>

#include "os/self.h"

namespace engine::os {

// Linux reports the executable through /proc/self/exe, always as an absolute
// path. "" when it cannot be read (no /proc, for instance).
std::string executablePath(const char* /*argv0*/) {
  // A short path fits the buffer on the stack (no heap page touched at every
  // start-up); a result that fills it is read again into a larger one.
  char small[512];
  ssize_t got = ::readlink("/proc/self/exe", small, sizeof small);
  if (got < 0) return "";
  if (static_cast<size_t>(got) < sizeof small) return std::string(small, static_cast<size_t>(got));
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    // A result that fills the buffer may have been cut short: try a larger one.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace engine::os

#include <sys/prctl.h>
#include <sys/resource.h>

namespace engine::os {

void disableCoreDumps() {
  struct rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  // Also no core through a core pipe handler, and /proc/PID/mem and ptrace
  // are closed to other processes of the same user.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace engine::os
