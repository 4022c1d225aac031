// SPDX-License-Identifier: MIT
#include "os/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "os/fs_internal.h"
#include "os/memory.h"
#include "os/path.h"
#include "os/scoped_fd.h"

namespace engine::os {
namespace {


// A standard stream may come from a parent that made its pipe non-blocking
// (the flag lives on the shared open file, so the engine inherits it). Such a
// read or write fails with EAGAIN instead of waiting; waiting for the
// descriptor to be ready first keeps the blocking behaviour the caller
// expects. False when the wait itself fails (errno set).
bool waitReady(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// The first eight bytes of name (zeros past its end) as a number that orders
// as the bytes do: names in the order of their keys are in the order of
// their bytes, as far as the keys differ.
uint64_t sortKey(std::string_view name) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    const uint64_t byte = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    key = (key << 8) | byte;
  }
  return key;
}

// The path a failure names, formed only when there is a failure to name.
using Shown = std::function<std::string()>;

Status readRegular(int fd, const Shown& path, off_t size, std::string* contents);
Status readSpecial(int fd, const Shown& path, std::string* contents);

// Empties *contents and returns "<step> <path>: <errno text>", or for
// openForReading's refusals "<step> <path>: <why>". err is taken before the
// path is formed, which may change errno.
Status failed(std::string* contents, const char* step, const Shown& shown, int err) {
  contents->clear();
  // Appended piece by piece: g++ 12 at -O2 reports a bogus
  // -Wrestrict overlap for "text" + std::string&& when it inlines it here.
  std::string context = step;
  context += ' ';
  context += shown();
  if (err == kRefusedType) return Status::failure(context + ": not a regular file");
  if (err == kRefusedUnchecked) {
    return Status::failure(context + ": refused, as it cannot be told apart from a device here");
  }
  return Status::fromErrno(context, err);
}

// The entry name of an owner's folder that was listed as a regular file,
// opened without following a link: -1 when something else stands there now
// (a link, a named pipe, nothing), left to the careful way of readAt.
int openOwnersRegular(int folderFd, const char* name, struct stat* st) {
  ScopedFd fd(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode)) return -1;
  return fd.release();
}

// Reads the entry name of folderFd (AT_FDCWD: a path), following links. A
// device or a socket is never opened for reading (openForReading); an entry
// listed as a regular file of an owner's folder is opened directly.
Status readAt(int folderFd, const std::string& name, bool ownersRegular, const Shown& shown,
              std::string* contents) {
  // A buffer reused from an earlier call keeps its bytes until the read
  // overwrites them; on failure it is left empty.
  if (hasZeroByte(name)) return failed(contents, "open", shown, EINVAL);
  struct stat st;
  if (ownersRegular) {
    ScopedFd fd(openOwnersRegular(folderFd, name.c_str(), &st));
    if (fd.get() >= 0) return readRegular(fd.get(), shown, st.st_size, contents);
  }
  int opened = -1;
  const char* step = "open";
  const int err = openForReading(folderFd, name.c_str(), &opened, &st, &step);
  ScopedFd fd(opened);
  if (err == kRefusedType || err == kRefusedUnchecked) return failed(contents, "open", shown, err);
  if (err != 0) return failed(contents, step, shown, err);
  if (S_ISREG(st.st_mode)) return readRegular(fd.get(), shown, st.st_size, contents);
  return readSpecial(fd.get(), shown, contents);
}

// Reads a regular file to its end straight into *contents, which is sized by
// the file's status first: a large file is neither copied nor grown in steps,
// and a buffer reused from an earlier call is overwritten in place. A file
// whose first read brings all the bytes its status announced is taken as it
// stood then; one that grew since its status was taken, or that reports a
// size it does not hold (procfs), is read on to its end, but never past
// kMaxFileBytes.
Status readRegular(int fd, const Shown& path, off_t size, std::string* contents) {
  if (size > static_cast<off_t>(kMaxFileBytes)) {
    contents->clear();
    return Status::fromErrno("read " + path(), EFBIG);
  }
  const size_t expectedBytes = size > 0 ? static_cast<size_t>(size) : 0;
  // A large file fills a fresh buffer front to back: on large pages where
  // the system has them, before the first byte is touched.
  if (contents->capacity() < expectedBytes) {
    contents->reserve(expectedBytes);
    preferLargePages(contents->data(), expectedBytes);
  }
  contents->resize(expectedBytes);
  size_t got = 0;
  bool blocking = false;
  char probe[4096];  // where reading goes on once the expected bytes are in
  for (;;) {
    const bool expected = got < contents->size();
    char* dst = expected ? contents->data() + got : probe;
    const size_t room = expected ? contents->size() - got : sizeof probe;
    ssize_t n = ::read(fd, dst, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && !blocking) {
        // A regular file is read to its end, so a read that would wait (a
        // locked or remote file) is retried in blocking mode.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
          contents->clear();
          return Status::fromErrno("fcntl " + path(), errno);
        }
        blocking = true;
        continue;
      }
      contents->clear();
      return Status::fromErrno("read " + path(), errno);
    }
    if (n == 0) break;
    // All the bytes the status announced came in one read: the file is
    // taken as it stood then, without a read more to find its end.
    if (expected && got == 0 && static_cast<size_t>(n) == contents->size()) {
      got = contents->size();
      break;
    }
    if (!expected) {
      if (contents->size() + static_cast<size_t>(n) > kMaxFileBytes) {
        contents->clear();
        return Status::fromErrno("read " + path(), EFBIG);
      }
      contents->append(probe, static_cast<size_t>(n));
    }
    got += static_cast<size_t>(n);
  }
  contents->resize(got);  // the file shrank since its status was taken
  return Status();
}

// Reads what a named pipe holds right now, without waiting, up to the bound. The bytes go straight
// into *contents: a large buffer on the stack would cost the common path (a
// regular file) a page of stack in every call.
Status readSpecial(int fd, const Shown& path, std::string* contents) {
  constexpr size_t kPiece = 65536;
  contents->clear();
  for (;;) {
    const size_t have = contents->size();
    contents->resize(have + kPiece);
    ssize_t n = ::read(fd, contents->data() + have, kPiece);
    const int err = errno;
    contents->resize(have + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) {
      if (err == EINTR) continue;
      // Nothing more is there now: a pipe or device is taken as it stands.
      if (err == EAGAIN || err == EWOULDBLOCK) break;
      return Status::fromErrno("read " + path(), err);
    }
    if (n == 0) break;
    // A pipe whose writer never stops; stop before it eats the memory.
    if (contents->size() > kMaxSpecialFileBytes) {
      contents->clear();
      return Status::fromErrno("read " + path(), EFBIG);
    }
  }
  return Status();
}

}  // namespace

Status statPath(const std::string& path) {
  if (hasZeroByte(path)) return Status::fromErrno("stat " + path, EINVAL);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno("stat " + path, errno);
  return Status();
}

Status lstatPathAt(int folderFd, const std::string& name, const std::string& path) {
  if (hasZeroByte(name)) return Status::fromErrno("stat " + path, EINVAL);
  struct stat st;
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::fromErrno("stat " + path, errno);
  }
  return Status();
}

Status lstatPath(const std::string& path) { return lstatPathAt(AT_FDCWD, path, path); }

Status openFolder(const std::string& path, int* fd) {
  *fd = -1;
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  *fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*fd < 0) return Status::fromErrno("open " + path, errno);
  return Status();
}

Status listDir(const std::string& path, std::vector<DirEntry>* entries) {
  entries->clear();
  int fd = -1;
  if (Status s = openFolder(path, &fd); !s.ok()) return s;
  ScopedFd owner(fd);
  return listDirAt(fd, path, entries);
}

Status listDirAt(int folderFd, const std::string& path, std::vector<DirEntry>* entries) {
  entries->clear();
  // The listing takes a descriptor of its own: the caller's stays open for
  // the reads that follow.
  int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return Status::fromErrno("open " + path, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int e = errno;
    ::close(fd);
    return Status::fromErrno("open " + path, e);
  }
  ::rewinddir(dir);  // the copy shares the caller's position in the folder
  struct stat folder;
  const bool ownersFolder = ::fstat(fd, &folder) == 0 && onlyOwnerChanges(folder);
  // The listing itself gives each entry's own type on most file systems, which
  // saves one status call per entry; the others answer DT_UNKNOWN and get an
  // lstat below.
  struct Listed {
    uint64_t head;  // the name's first eight bytes, in order (sortKey)
    DirEntry entry;
    bool typeKnown;
  };
  std::vector<Listed> listed;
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
    listed.push_back(Listed{
        sortKey(name),
        DirEntry{std::string(name), ent->d_type == DT_DIR, ent->d_type == DT_REG, ownersFolder},
        ent->d_type != DT_UNKNOWN});
  }
  // Most names differ in their first eight bytes: those are compared as one
  // number, and only names that share them as strings.
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.head != b.head ? a.head < b.head : a.entry.name < b.entry.name;
  });
  entries->reserve(listed.size());
  for (Listed& item : listed) {
    if (!item.typeKnown) {
      struct stat st;
      if (::fstatat(::dirfd(dir), item.entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed since the listing
        int e = errno;
        ::closedir(dir);
        entries->clear();
        return Status::fromErrno("lstat " + path + "/" + item.entry.name, e);
      }
      item.entry.isDirectory = S_ISDIR(st.st_mode);
      item.entry.isRegular = S_ISREG(st.st_mode);
    }
    entries->push_back(std::move(item.entry));
  }
  ::closedir(dir);
  return Status();
}

Status readWholeFile(const std::string& path, std::string* contents) {
  return readAt(AT_FDCWD, path, false, [&path] { return path; }, contents);
}

Status readWholeFileAt(int folderFd, const DirEntry& entry, const std::string& folderPath,
                       std::string* contents) {
  return readAt(folderFd, entry.name, entry.isRegular && entry.ownersFolder,
                [&] { return joinPath(folderPath, entry.name); }, contents);
}

Status readEntryAt(int folderFd, const std::string& name, const std::string& path,
                   std::string* contents) {
  const Shown shown = [&] { return path; };
  if (hasZeroByte(name)) return failed(contents, "open", shown, EINVAL);
  struct stat entry;
  if (::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed(contents, "stat", shown, errno);
  }
  if (S_ISLNK(entry.st_mode)) return failed(contents, "open", shown, ELOOP);
  if (!S_ISREG(entry.st_mode)) return failed(contents, "open", shown, EINVAL);
  // Opened as any file is (never a device), then it must be the entry looked
  // at: a link put in its place meanwhile leads elsewhere.
  int opened = -1;
  const char* step = "open";
  struct stat st;
  const int err = openForReading(folderFd, name.c_str(), &opened, &st, &step);
  ScopedFd fd(opened);
  if (err == kRefusedType || err == kRefusedUnchecked) return failed(contents, "open", shown, err);
  if (err != 0) return failed(contents, step, shown, err);
  if (st.st_dev != entry.st_dev || st.st_ino != entry.st_ino || !S_ISREG(st.st_mode)) {
    return failed(contents, "open", shown, ELOOP);
  }
  return readRegular(fd.get(), shown, st.st_size, contents);
}

Status readFull(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (wouldBlock(errno) && waitReady(fd, POLLIN)) continue;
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
      if (wouldBlock(errno) && waitReady(fd, POLLOUT)) continue;
      return Status::fromErrno("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status();
}

}  // namespace engine::os
