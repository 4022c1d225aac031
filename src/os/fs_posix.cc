// SPDX-License-Identifier: MIT
#include "os/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace engine::os {
namespace {

bool hasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// Closes the descriptor when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

Status writeAndClose(ScopedFd* fd, const std::string& path, std::string_view data) {
  if (Status s = writeAll(fd->get(), data); !s.ok()) {
    return Status::fromErrno("write " + path, s.errnum());
  }
  if (::close(fd->release()) != 0) return Status::fromErrno("close " + path, errno);
  return Status();
}

}  // namespace

Status statPath(const std::string& path) {
  if (hasZeroByte(path)) return Status::fromErrno("stat " + path, EINVAL);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno("stat " + path, errno);
  return Status();
}

Status listDir(const std::string& path, std::vector<DirEntry>* entries) {
  entries->clear();
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno("open " + path, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int e = errno;
    ::close(fd);
    return Status::fromErrno("open " + path, e);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) {
        int e = errno;
        ::closedir(dir);
        return Status::fromErrno("readdirent " + path, e);
      }
      break;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    struct stat st;
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the listing
      int e = errno;
      ::closedir(dir);
      return Status::fromErrno("lstat " + path + "/" + name, e);
    }
    entries->push_back(DirEntry{std::move(name), S_ISDIR(st.st_mode)});
  }
  ::closedir(dir);
  return Status();
}

Status readWholeFile(const std::string& path, std::string* contents) {
  contents->clear();
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  // O_NONBLOCK keeps the open itself from waiting (a named pipe with no
  // writer, a line waiting for its carrier); O_NOCTTY keeps a terminal from
  // becoming ours.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Status::fromErrno("open " + path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Status::fromErrno("fstat " + path, errno);
  const bool regular = S_ISREG(st.st_mode);
  if (regular) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return Status::fromErrno("fcntl " + path, errno);
    }
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nothing more is there now: a pipe or device is taken as it stands.
      if (!regular && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return Status::fromErrno("read " + path, errno);
    }
    if (n == 0) break;
    contents->append(buf, static_cast<size_t>(n));
    // A device such as /dev/zero never ends; stop before it eats the memory.
    if (!regular && contents->size() > kMaxSpecialFileBytes) {
      contents->clear();
      return Status::fromErrno("read " + path, EFBIG);
    }
  }
  return Status();
}

Status createExclusive(const std::string& path, std::string_view data, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  // O_EXCL also refuses a symbolic link at the path, even a dangling one.
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
  if (fd.get() < 0) return Status::fromErrno("open " + path, errno);
  struct stat created;
  const bool known = ::fstat(fd.get(), &created) == 0;

  Status s = writeAll(fd.get(), data);
  if (!s.ok()) s = Status::fromErrno("write " + path, s.errnum());
  if (s.ok() && ::fsync(fd.get()) != 0) s = Status::fromErrno("fsync " + path, errno);
  if (s.ok() && ::close(fd.release()) != 0) s = Status::fromErrno("close " + path, errno);
  if (s.ok()) return s;

  // A partial file would stand in the way of the next attempt: remove what was
  // just created, but only while the path still names that same file.
  struct stat now;
  if (!known || (::lstat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev &&
                 now.st_ino == created.st_ino)) {
    ::unlink(path.c_str());
  }
  return s;
}

Status writeWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return Status::fromErrno("open " + path, errno);
  return writeAndClose(&fd, path, data);
}

Status mkdirAll(const std::string& path, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("mkdir " + path, EINVAL);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status();
    return Status::fromErrno("mkdir " + path, ENOTDIR);
  }
  // Create the parent first, then this folder.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    if (Status s = mkdirAll(path.substr(0, slash), mode); !s.ok()) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int e = errno;
    if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status();
    return Status::fromErrno("mkdir " + path, e);
  }
  return Status();
}

Status removePath(const std::string& path) {
  if (hasZeroByte(path)) return Status::fromErrno("remove " + path, EINVAL);
  if (::unlink(path.c_str()) == 0) return Status();
  int unlinkErr = errno;
  if (::rmdir(path.c_str()) == 0) return Status();
  int rmdirErr = errno;
  // Report the failure that matches what stands at the path.
  if (rmdirErr == ENOTDIR || unlinkErr == ENOENT) return Status::fromErrno("remove " + path, unlinkErr);
  return Status::fromErrno("remove " + path, rmdirErr);
}

Status readFull(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno("read", errno);
    }
    if (n == 0) {
      return got == 0 ? Status::endOfInput() : Status::failure("unexpected EOF");
    }
    got += static_cast<size_t>(n);
  }
  return Status();
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status();
}

}  // namespace engine::os
