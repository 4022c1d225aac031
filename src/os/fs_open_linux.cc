// SPDX-License-Identifier: MIT
// Linux: the entry is first opened with O_PATH, which only finds the file and
// never opens it in the sense a device's driver sees; its type is read from
// that descriptor, and only a file that passed is opened for reading, through
// the descriptor (/proc/self/fd/N). Whatever is put in place of the name
// after the check, the file opened is the one that was checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/fs_internal.h"
#include "os/scoped_fd.h"

namespace engine::os {

int openForReading(int folderFd, const char* name, int* fd, struct stat* st, const char** step) {
  *fd = -1;
  *step = "open";
  const ScopedFd found(::openat(folderFd, name, O_PATH | O_CLOEXEC));
  if (found.get() < 0) return errno;
  if (::fstat(found.get(), st) != 0) {
    *step = "fstat";
    return errno;
  }
  if (isDeviceOrSocket(st->st_mode)) return kRefusedType;
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string self = "/proc/self/fd/" + std::to_string(found.get());
  *fd = ::open(self.c_str(), kFlags);
  if (*fd >= 0) return 0;
  if (errno != ENOENT) return errno;
  // No /proc here (a bare chroot): the name is opened again, and the file it
  // gives must be the one checked. That second lookup could meet a device
  // swapped in meanwhile, which the check after the open still refuses to
  // read from.
  struct stat again;
  ScopedFd opened(::openat(folderFd, name, kFlags));
  if (opened.get() < 0) return errno;
  if (::fstat(opened.get(), &again) != 0) {
    *step = "fstat";
    return errno;
  }
  if (again.st_dev != st->st_dev || again.st_ino != st->st_ino) {
    if (isDeviceOrSocket(again.st_mode)) return kRefusedType;
    return ENOENT;  // the file checked is gone from that name
  }
  *fd = opened.release();
  return 0;
}

}  // namespace engine::os
