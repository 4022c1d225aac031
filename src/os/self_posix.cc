// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os/self.h"

namespace engine::os {

ProcessFacts readProcessFacts(const char* argv0) {
  ProcessFacts facts;
  facts.realUid = ::getuid();
  if (const char* home = std::getenv("HOME")) facts.home = home;
  // A short path fits the buffer on the stack; a longer one gets a growing
  // buffer from the heap. (Start-up runs for every request: a page of heap
  // touched here costs more than the call itself.)
  char small[512];
  if (::getcwd(small, sizeof small) != nullptr) {
    facts.cwd = small;
  } else if (errno != ERANGE) {
    facts.cwdStatus = Status::fromErrno("getwd", errno);
  } else {
    std::vector<char> buf(4096);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) {
        facts.cwd = buf.data();
        break;
      }
      if (errno != ERANGE) {
        facts.cwdStatus = Status::fromErrno("getwd", errno);
        break;
      }
      buf.resize(buf.size() * 2);
    }
  }
  facts.exePath = executablePath(argv0);
  return facts;
}

}  // namespace engine::os

#include <csignal>

namespace engine::os {

void resetBrokenPipeSignal() {
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace engine::os
