// SPDX-License-Identifier: MIT
// Linux: the entry is first opened with O_PATH, which only finds the file and
// never opens it in the sense a device's driver sees; its type is read from
// that descriptor, and only a file that passed is opened for reading, through
// the descriptor (its number in /proc/self/fd). Whatever is put in place of
// the name after the check, the file opened is the one that was checked.
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "os/fs_internal.h"
#include "os/scoped_fd.h"

namespace engine::os {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// /proc/self/fd, opened once for the process: each file is then reopened by
// its number alone, without walking "/proc/self/fd/" again every time. -2:
// not looked for yet; -1: none that can be used.
int ownFdFolder = -2;

// A forked child has descriptors of its own, and the folder opened before the
// fork still lists the parent's: the child looks for its own again.
void forgetInChild() {
  if (ownFdFolder >= 0) ::close(ownFdFolder);
  ownFdFolder = -2;
}

// The folder of this process's descriptors, or -1. Only the real procfs is
// taken: anything else mounted or put at /proc (a folder in a chroot that
// another user can write) could hold a link to any file under a number.
int ownFds() {
  if (ownFdFolder != -2) return ownFdFolder;
  ownFdFolder = -1;
  ScopedFd fd(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct statfs fs;
  if (fd.get() < 0 || ::fstatfs(fd.get(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return -1;
  static const bool forgotten = ::pthread_atfork(nullptr, nullptr, forgetInChild) == 0;
  if (forgotten) ownFdFolder = fd.release();
  return ownFdFolder;
}

// The file behind the checked O_PATH descriptor, opened for reading through
// the folder of descriptors fds; -1 with errno set.
int reopen(int fds, int found) {
  char number[16];
  char* const end = std::to_chars(number, number + sizeof number - 1, found).ptr;
  *end = '\0';
  return ::openat(fds, number, kReadFlags);
}

// Without procfs a checked descriptor cannot be reopened, and opening the
// name again could reach a device put there meanwhile: opening acts on it
// before any check. So the name is opened again only where no other user can
// put anything at it: the entry itself (not a link: O_NOFOLLOW) in a folder
// that only the engine's own user or root can change. It must be the file
// that was checked. Anything else is refused unopened.
int openByNameAgain(int folderFd, const char* name, int* fd, const struct stat& checked,
                    const char** step) {
  ScopedFd parentOwner;
  int parent = folderFd;
  const char* base = name;
  if (folderFd == AT_FDCWD) {
    const std::string path = name;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
      parentOwner.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (parentOwner.get() < 0) return errno;
      parent = parentOwner.get();
      base = name + slash + 1;
      if (*base == '\0') base = ".";
    }
  }
  struct stat folder;
  if (::fstat(parent, &folder) != 0) {
    *step = "fstat";
    return errno;
  }
  if (!onlyOwnerChanges(folder)) return kRefusedUnchecked;
  ScopedFd opened(::openat(parent, base, kReadFlags | O_NOFOLLOW));
  if (opened.get() < 0) return errno == ELOOP ? kRefusedUnchecked : errno;
  struct stat again;
  if (::fstat(opened.get(), &again) != 0) {
    *step = "fstat";
    return errno;
  }
  if (again.st_dev != checked.st_dev || again.st_ino != checked.st_ino) {
    return kRefusedUnchecked;  // a link was followed, or the entry changed since
  }
  *fd = opened.release();
  return 0;
}

}  // namespace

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
  const int fds = ownFds();
  if (fds < 0) return openByNameAgain(folderFd, name, fd, *st, step);
  *fd = reopen(fds, found.get());
  return *fd >= 0 ? 0 : errno;
}

}  // namespace engine::os
