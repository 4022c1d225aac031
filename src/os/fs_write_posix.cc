// SPDX-License-Identifier: MIT
// The writing half of fs.h: creating, replacing, removing, locking.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "os/checked_exec.h"
#include "os/fs.h"
#include "os/fs_internal.h"
#include "os/path.h"
#include "os/random.h"
#include "os/scoped_fd.h"
#include "os/temp_name.h"

namespace engine::os {
namespace {

Status writeAndClose(ScopedFd* fd, const std::string& path, std::string_view data) {
  if (Status s = writeAll(fd->get(), data); !s.ok()) {
    return Status::fromErrno("write " + path, s.errnum());
  }
  if (::close(fd->release()) != 0) return Status::fromErrno("close " + path, errno);
  return Status();
}

// The end of path without its trailing slashes ("/" keeps its one).
size_t trimmedEnd(const std::string& path, size_t end) {
  while (end > 1 && path[end - 1] == '/') --end;
  return end;
}

}  // namespace

namespace {

// Removes the temporary files of base that stores killed part-way left in
// the folder: only while holding the folder's exclusive lock, which every
// store holds (shared, at least) from before its temporary file exists until
// it is in place, so no temporary file of a store still running is taken.
// Only regular files of this user are removed.
void removeLeftovers(int folderFd, const std::string& base) {
  const int listFd = ::dup(folderFd);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(dir)) {
    if (isTemporaryName(e->d_name, base)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid()) {
      (void)::unlinkat(folderFd, name.c_str(), 0);
    }
  }
}

// Takes the folder's lock for a store: exclusive when no other store runs
// (and then the leftovers of killed ones go), else shared, waited for a
// moment while a store that cleans finishes. A lock that cannot be had
// (another user's process may hold it) only costs the cleaning: the store
// goes on, and nothing is removed.
void lockForStore(int folderFd, const std::string& base) {
  if (::flock(folderFd, LOCK_EX | LOCK_NB) == 0) {
    removeLeftovers(folderFd, base);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (::flock(folderFd, LOCK_SH | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Status createExclusive(const std::string& path, std::string_view data, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folderPath =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // What the open of the path itself would say of a path that ends in a
  // folder's name: it names no new file.
  if (base.empty() || base == "." || base == "..") {
    ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
    return Status::fromErrno("open " + path, fd.get() < 0 ? errno : EEXIST);
  }
  // Failures are told by the path of the file asked for: the temporary name
  // is this function's own business.
  ScopedFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return Status::fromErrno("open " + path, errno);
  // An existing file is never replaced: said before anything is written.
  struct stat st;
  if (::fstatat(folder.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return Status::fromErrno("open " + path, EEXIST);
  }
  lockForStore(folder.get(), base);

  // The data goes to a new file of its own, readable by the owner alone
  // until it is whole; a store killed at any byte leaves that file, never a
  // part of the key at path, and the next store removes it.
  std::string temp;
  ScopedFd fd;
  for (int attempt = 0; fd.get() < 0; ++attempt) {
    std::string random;
    if (Status s = randomBytes(kTemporaryRandomBytes, &random); !s.ok()) return s;
    temp = temporaryName(base, random);
    fd.reset(::openat(folder.get(), temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode & 0700));
    if (fd.get() < 0 && (errno != EEXIST || attempt >= 100)) {
      return Status::fromErrno("open " + path, errno);
    }
  }
  Status s = writeAll(fd.get(), data);
  if (!s.ok()) s = Status::fromErrno("write " + path, s.errnum());
  // The bits asked for (reduced by the umask, as a new file's are).
  if (s.ok() && (mode & 077) != 0 && ::fchmod(fd.get(), mode & ~currentUmask() & 0777) != 0) {
    s = Status::fromErrno("chmod " + path, errno);
  }
  if (s.ok() && ::fsync(fd.get()) != 0) s = Status::fromErrno("fsync " + path, errno);
  if (s.ok() && ::close(fd.release()) != 0) s = Status::fromErrno("close " + path, errno);
  if (s.ok()) {
    if (int e = renameNoReplace(folder.get(), temp.c_str(), base.c_str())) {
      s = Status::fromErrno("open " + path, e);
    }
  }
  if (!s.ok()) {
    (void)::unlinkat(folder.get(), temp.c_str(), 0);
    return s;
  }
  // The new name reaches the disk too. The key is whole and in place by now,
  // so a folder that cannot be flushed (some file systems refuse) is no
  // failure of the store.
  (void)::fsync(folder.get());
  return s;
}

Status writeWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return Status::fromErrno("open " + path, errno);
  return writeAndClose(&fd, path, data);
}

Status mkdirAllAt(const std::string& path, mode_t mode, bool exactMode, int* folderFd) {
  *folderFd = -1;
  if (hasZeroByte(path)) return Status::fromErrno("mkdir " + path, EINVAL);
  // Walk up from the path to the deepest folder that exists, noting the end
  // of each missing part; then create them downwards.
  std::vector<size_t> missing;
  size_t end = trimmedEnd(path, path.size());
  size_t existing = 0;  // the end of the deepest existing folder; 0: the working folder
  for (;;) {
    const std::string part = path.substr(0, end);
    struct stat st;
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Status::fromErrno("mkdir " + part, ENOTDIR);
      existing = end;
      break;
    }
    if (errno != ENOENT) return Status::fromErrno("mkdir " + part, errno);
    missing.push_back(end);
    const size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    // The root and the working folder exist.
    if (slash == std::string::npos) break;
    if (slash == 0) {
      existing = 1;
      break;
    }
    end = trimmedEnd(path, slash);
  }
  // What exists is followed as any lookup follows it; what is made here is
  // made in its open parent and opened without following a link, so a link
  // put in its place is never followed, nor given a mode.
  const std::string top = existing == 0 ? "." : path.substr(0, existing);
  ScopedFd folder(::open(top.c_str(), checked::folderFlags()));
  if (folder.get() < 0) return Status::fromErrno("open " + top, errno);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string part = path.substr(0, *it);
    const size_t slash = part.rfind('/');
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    if (::mkdirat(folder.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
      return Status::fromErrno("mkdir " + part, errno);
    }
    ScopedFd made(::openat(folder.get(), name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() < 0) {
      // A link or a file put in its place since.
      return Status::fromErrno("mkdir " + part, errno == ELOOP ? ENOTDIR : errno);
    }
    if (exactMode && ::fchmod(made.get(), mode) != 0) {
      return Status::fromErrno("chmod " + part, errno);
    }
    folder.reset(made.release());
  }
  *folderFd = folder.release();
  return Status();
}

Status mkdirAll(const std::string& path, mode_t mode, bool exactMode) {
  int fd = -1;
  Status s = mkdirAllAt(path, mode, exactMode, &fd);
  ScopedFd owner(fd);
  return s;
}

Status removePathAt(int folderFd, const std::string& name, const std::string& path) {
  if (hasZeroByte(name)) return Status::fromErrno("remove " + path, EINVAL);
  if (::unlinkat(folderFd, name.c_str(), 0) == 0) return Status();
  int unlinkErr = errno;
  if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0) return Status();
  int rmdirErr = errno;
  // Report the failure that matches what stands at the path.
  if (rmdirErr == ENOTDIR || unlinkErr == ENOENT) return Status::fromErrno("remove " + path, unlinkErr);
  return Status::fromErrno("remove " + path, rmdirErr);
}

Status removePath(const std::string& path) { return removePathAt(AT_FDCWD, path, path); }

Status removeEmptyFolderAt(int folderFd, const std::string& name, const std::string& path) {
  if (hasZeroByte(name)) return Status::fromErrno("remove " + path, EINVAL);
  struct stat st;
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::fromErrno("remove " + path, errno);
  }
  // A link to a folder may be another program's way to share it: it stays.
  if (!S_ISDIR(st.st_mode)) return Status::fromErrno("remove " + path, ENOTDIR);
  if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0) {
    // Some systems say EEXIST for a folder that is not empty.
    return Status::fromErrno("remove " + path, errno == EEXIST ? ENOTEMPTY : errno);
  }
  return Status();
}

Status removeEmptyFolder(const std::string& path) { return removeEmptyFolderAt(AT_FDCWD, path, path); }

Status replaceFileAt(int folderFd, const std::string& folderPath, const std::string& base,
                     std::string_view data, mode_t mode) {
  const std::string path = joinPath(folderPath, base);
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  // A hidden name that no browser reads as a manifest (it does not end in
  // ".json"), created exclusively and readable by the owner alone until done.
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string temp;
  ScopedFd fd;
  for (int attempt = 0; fd.get() < 0; ++attempt) {
    std::string random;
    if (Status s = randomBytes(6, &random); !s.ok()) return s;
    temp = "." + base + ".";
    for (char c : random) temp += kLetters[static_cast<unsigned char>(c) % (sizeof kLetters - 1)];
    fd.reset(::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600));
    if (fd.get() < 0 && (errno != EEXIST || attempt >= 100)) {
      return Status::fromErrno("open " + joinPath(folderPath, temp), errno);
    }
  }
  const std::string tempPath = joinPath(folderPath, temp);
  Status s = writeAll(fd.get(), data);
  if (!s.ok()) s = Status::fromErrno("write " + tempPath, s.errnum());
  if (s.ok() && ::fchmod(fd.get(), mode) != 0) s = Status::fromErrno("chmod " + tempPath, errno);
  if (s.ok() && ::fsync(fd.get()) != 0) s = Status::fromErrno("fsync " + tempPath, errno);
  if (s.ok() && ::close(fd.release()) != 0) s = Status::fromErrno("close " + tempPath, errno);
  // rename replaces a link or a pipe itself, never what it leads to.
  if (s.ok() && ::renameat(folderFd, temp.c_str(), folderFd, base.c_str()) != 0) {
    s = Status::fromErrno("rename " + tempPath + " " + path, errno);
  }
  if (!s.ok()) ::unlinkat(folderFd, temp.c_str(), 0);
  return s;
}

Status replaceFile(const std::string& path, std::string_view data, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  ScopedFd fd(::open(folder.c_str(), checked::folderFlags()));
  if (fd.get() < 0) return Status::fromErrno("open " + folder, errno);
  return replaceFileAt(fd.get(), slash == std::string::npos ? "" : path.substr(0, slash), base,
                       data, mode);
}

bool regularFileBitsAt(int folderFd, const std::string& name, mode_t* bits) {
  struct stat st;
  if (hasZeroByte(name) || ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  *bits = st.st_mode & 07777;
  return true;
}

bool regularFileBits(const std::string& path, mode_t* bits) {
  return regularFileBitsAt(AT_FDCWD, path, bits);
}

mode_t currentUmask() {
  // The mask can only be read by setting it; it is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

Status lockFolder(const std::string& path, std::chrono::milliseconds wait, int* fd) {
  *fd = -1;
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  ScopedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno == ENOENT) return Status();
    return Status::fromErrno("open " + path, errno);
  }
  // flock itself cannot wait with a deadline: the lock is tried without
  // waiting, with pauses between tries that grow to a fifth of a second.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(5);
  while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Status::fromErrno("flock " + path, errno);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Status::fromErrno("flock " + path, ETIMEDOUT);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
  *fd = folder.release();
  return Status();
}

}  // namespace engine::os
