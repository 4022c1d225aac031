// SPDX-License-Identifier: MIT
#include "os/random.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/fs.h"

namespace engine::os {

Status randomBytes(size_t n, std::string* out) {
  out->assign(n, '\0');
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno("open /dev/urandom", errno);
  Status s = readFull(fd, out->data(), n);
  ::close(fd);
  if (!s.ok()) return Status::failure("read /dev/urandom: " + s.text());
  return Status();
}

}  // namespace engine::os
