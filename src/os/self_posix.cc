// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "os/self.h"

namespace engine::os {

static_assert(std::is_same_v<UserId, uid_t>, "a user is told apart by its uid");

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

#include <fcntl.h>

#include <csignal>

namespace engine::os {
namespace {

void setAction(int signal, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(signal, &sa, nullptr);
}

// Opens the null device on the closed descriptor fd, with the access that
// keeps its use failing as on a closed one.
void fillClosed(int fd, int access) {
  if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
  // The lowest free number is taken, which is fd itself when every lower one
  // is open (they are filled in order).
  int got = ::open("/dev/null", access | O_NOCTTY);
  if (got < 0 || got == fd) return;
  ::dup2(got, fd);
  ::close(got);
}

}  // namespace

void resetStandardState() {
  fillClosed(STDIN_FILENO, O_WRONLY);
  fillClosed(STDOUT_FILENO, O_RDONLY);
  fillClosed(STDERR_FILENO, O_RDONLY);
  // A write to a closed pipe ends the process (the browser has gone away);
  // the end of a child is reported to waitpid.
  setAction(SIGPIPE, SIG_DFL);
  setAction(SIGCHLD, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void prepareProcess() {
  disableCoreDumps();
  resetStandardState();
  // A terminal never stops us.
  setAction(SIGTTIN, SIG_IGN);
  setAction(SIGTTOU, SIG_IGN);
}

}  // namespace engine::os
