// SPDX-License-Identifier: MIT
// macOS: the system has no way to find a file by name without opening it
// (nothing like Linux's O_PATH), and a descriptor cannot be reopened for
// reading. So the type is read by name first and a device or a socket is
// never opened on purpose; a device swapped in between that look and the
// open is opened, but the status of the open descriptor is checked again and
// nothing is read from it. O_NOCTTY keeps a terminal from becoming ours.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/fs_internal.h"
#include "os/scoped_fd.h"

namespace engine::os {

int openForReading(int folderFd, const char* name, int* fd, struct stat* st, const char** step) {
  *fd = -1;
  *step = "open";
  if (::fstatat(folderFd, name, st, 0) != 0) return errno;
  if (isDeviceOrSocket(st->st_mode)) return kRefusedType;
  ScopedFd opened(::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (opened.get() < 0) return errno;
  if (::fstat(opened.get(), st) != 0) {
    *step = "fstat";
    return errno;
  }
  if (isDeviceOrSocket(st->st_mode)) return kRefusedType;
  *fd = opened.release();
  return 0;
}

}  // namespace engine::os
