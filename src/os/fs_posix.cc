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
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status::fromErrno("open " + path, errno);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno("read " + path, errno);
    }
    if (n == 0) break;
    contents->append(buf, static_cast<size_t>(n));
  }
  return Status();
}

Status createExclusive(const std::string& path, std::string_view data, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return Status::fromErrno("open " + path, errno);
  return writeAndClose(&fd, path, data);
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
