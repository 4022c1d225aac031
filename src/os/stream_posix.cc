// SPDX-License-Identifier: MIT
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "os/stream.h"

namespace engine::os {

ssize_t writeSome(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

bool waitWritable(int fd) {
  struct pollfd p = {fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace engine::os
