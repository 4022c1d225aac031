// SPDX-License-Identifier: MIT
#include "os/replaceable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>

#include "os/checked_exec.h"
#include "os/fs_internal.h"
#include "os/host_run.h"
#include "os/path.h"
#include "os/random.h"

namespace engine::os {
namespace {

// The reasons a check fails with, after the path at fault.
constexpr std::string_view kOwnedBy = ": owned by uid ";
constexpr std::string_view kWritable = ": writable by group or others";
constexpr std::string_view kLinkRefused = ": a link another user could replace is not followed";

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

Status judge(const struct stat& st, const std::string& where, uid_t trusted) {
  if (st.st_uid != 0 && st.st_uid != trusted) {
    return Status::failure(where + std::string(kOwnedBy) + std::to_string(st.st_uid));
  }
  const bool sharedFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  // A link's own bits mean nothing; its folder and its target are checked.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedFolder) {
    return Status::failure(where + std::string(kWritable));
  }
  return Status();
}

// Puts the parts of path in front of *todo, in order; empty and "." parts
// change nothing and are left out.
void pushParts(std::string_view path, std::deque<std::string>* todo) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  todo->insert(todo->begin(), parts.begin(), parts.end());
}

Status readLink(int folder, const std::string& name, const std::string& where, std::string* target) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name.c_str(), buf.data(), buf.size());
    if (n < 0) return Status::fromErrno("readlink " + where, errno);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  if (buf.empty()) return Status::fromErrno("readlink " + where, ENOENT);
  *target = std::move(buf);
  return Status();
}

// Opens "/" (or ".." of *folder) as the new folder of the walk and checks it.
Status enter(int at, const char* name, const std::string& where, uid_t trusted, ScopedFd* folder,
             Status* verdict) {
  ScopedFd fd(::openat(at, name, checked::folderFlags()));
  if (fd.get() < 0) return Status::fromErrno("open " + where, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Status::fromErrno("stat " + where, errno);
  if (Status s = judge(st, where, trusted); !s.ok()) *verdict = s;
  folder->reset(fd.release());
  return Status();
}

// The walk behind both calls; file is null for checkNotReplaceable, which
// accepts a path that ends early. A part that fails the check does not end
// the walk (it only looks, and opens nothing for reading): *verdict keeps
// the last failure met, the one nearest the end of the path.
Status walkAll(const std::string& path, uid_t trusted, CheckedFile* file, Status* verdict) {
  if (hasZeroByte(path) || path.empty()) return Status::fromErrno("stat " + path, EINVAL);
  std::string absolute = path;
  if (path[0] != '/') {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return Status::fromErrno("getcwd", errno);
    absolute = std::string(cwd.get()) + "/" + path;
  }
  std::deque<std::string> todo;
  pushParts(absolute, &todo);
  ScopedFd folder;
  std::string where = "/";
  if (Status s = enter(AT_FDCWD, "/", where, trusted, &folder, verdict); !s.ok()) return s;
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      // The parent of the folder reached, which after a link is not the one
      // the text of the path shows.
      if (where == "/") continue;
      where = dirName(where);
      if (Status s = enter(folder.get(), "..", where, trusted, &folder, verdict); !s.ok()) return s;
      continue;
    }
    const std::string next = joinPath(where, part);
    struct stat st;
    if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Not created yet: who could create it was checked with its folder.
      if (errno == ENOENT && file == nullptr) return Status();
      return Status::fromErrno("stat " + next, errno);
    }
    if (Status s = judge(st, next, trusted); !s.ok()) *verdict = s;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return Status::fromErrno("stat " + next, ELOOP);
      std::string target;
      if (Status s = readLink(folder.get(), part, next, &target); !s.ok()) return s;
      pushParts(target, &todo);
      if (target[0] == '/') {
        where.assign(1, '/');  // not = "/": g++ 12 -O3 misreads that as an overlap
        if (Status s = enter(AT_FDCWD, "/", where, trusted, &folder, verdict); !s.ok()) return s;
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (Status s = enter(folder.get(), part.c_str(), next, trusted, &folder, verdict); !s.ok()) return s;
      where = next;
      continue;
    }
    if (!todo.empty()) return Status::fromErrno("stat " + next, ENOTDIR);
    if (file == nullptr) return Status();
    if (!S_ISREG(st.st_mode)) return Status::failure(next + ": not a regular file");
    // Opened without following a link: if the entry was replaced since its
    // status was taken, what is opened is judged again, and must still be a
    // regular file.
    ScopedFd fd(::openat(folder.get(), part.c_str(), checked::fileFlags() | O_NOFOLLOW));
    if (fd.get() < 0) return Status::fromErrno("open " + next, errno);
    if (::fstat(fd.get(), &st) != 0) return Status::fromErrno("stat " + next, errno);
    if (Status s = judge(st, next, trusted); !s.ok()) *verdict = s;
    if (!S_ISREG(st.st_mode)) return Status::failure(next + ": not a regular file");
    file->fd.reset(fd.release());
    file->folder.reset(folder.release());
    file->path = next;
    file->name = part;
    file->isRegular = true;
    return Status();
  }
  if (file != nullptr) return Status::failure(where + ": not a regular file");
  return Status();
}

Status walk(const std::string& path, uid_t trusted, CheckedFile* file) {
  Status verdict;
  Status walked = walkAll(path, trusted, file, &verdict);
  if (!verdict.ok()) {
    if (file != nullptr) {
      file->fd.reset();
      file->folder.reset();
    }
    return verdict;
  }
  return walked;
}


// holdFolder's walk: the folder reached so far, and whether it passed.
struct Held {
  ScopedFd folder;
  ScopedFd parent;
  std::string name;
  std::string where;
  bool trusted = false;
};

// Takes *fd (a folder, stat st) as the next folder of the walk, reached as
// name in the folder held so far; under kAllTrusted it must pass.
Status step(ScopedFd* fd, const struct stat& st, const std::string& name, const std::string& where,
            const FolderWalk& how, Held* h) {
  if (!S_ISDIR(st.st_mode)) return Status::fromErrno("open " + where, ENOTDIR);
  Status verdict = how.rule == Walk::kFollow ? Status() : judge(st, where, how.trusted);
  if (how.rule == Walk::kAllTrusted && !verdict.ok()) return verdict;
  h->trusted = verdict.ok();
  h->parent.reset(name.empty() ? -1 : h->folder.release());
  h->folder.reset(fd->release());
  h->name = name;
  h->where = where;
  return Status();
}

// Opens "/" (or ".." of the folder held) as the next folder; neither has a
// parent to remove it from.
Status enterAt(int at, const char* name, const std::string& where, const FolderWalk& how, Held* h) {
  ScopedFd fd(::openat(at, name, checked::folderFlags()));
  if (fd.get() < 0) return Status::fromErrno("open " + where, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Status::fromErrno("stat " + where, errno);
  return step(&fd, st, "", where, how, h);
}

// Makes the missing folder part in the folder held, and opens it.
Status makeFolder(const std::string& part, const std::string& where, const FolderWalk& how,
                  Held* h) {
  if (::mkdirat(h->folder.get(), part.c_str(), how.mode) != 0 && errno != EEXIST) {
    return Status::fromErrno("mkdir " + where, errno);
  }
  ScopedFd made(::openat(h->folder.get(), part.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // ELOOP: a link put in its place since.
  if (made.get() < 0) return Status::fromErrno("mkdir " + where, errno == ELOOP ? ENOTDIR : errno);
  struct stat st;
  if (::fstat(made.get(), &st) != 0) return Status::fromErrno("stat " + where, errno);
  const int fd = made.get();
  if (Status s = step(&made, st, part, where, how, h); !s.ok()) return s;
  if (how.exactMode && ::fchmod(fd, how.mode) != 0) return Status::fromErrno("chmod " + where, errno);
  return Status();
}

}  // namespace

Status holdFolder(const std::string& path, const FolderWalk& how, HeldFolder* out) {
  out->fd.reset();
  out->parent.reset();
  out->name.clear();
  if (hasZeroByte(path) || path.empty()) return Status::fromErrno("open " + path, EINVAL);
  // A path the kernel would refuse whole is refused whole, before anything
  // is made part by part.
  if (path.size() >= PATH_MAX) return Status::fromErrno("mkdir " + path, ENAMETOOLONG);
  std::deque<std::string> todo;
  Held h;
  if (path[0] == '/' || how.rule != Walk::kFollow) {
    std::string absolute = path;
    if (path[0] != '/') {
      std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
      if (!cwd) return Status::fromErrno("getcwd", errno);
      absolute = std::string(cwd.get()) + "/" + path;
    }
    pushParts(absolute, &todo);
    if (Status s = enterAt(AT_FDCWD, "/", "/", how, &h); !s.ok()) return s;
  } else {
    // A relative path for a user acting on their own files: from the
    // working folder, named as given.
    pushParts(path, &todo);
    if (Status s = enterAt(AT_FDCWD, ".", ".", how, &h); !s.ok()) return s;
    h.where = "";
  }
  int links = 0;
  // Once the path's own last part is a link, every part after it is of
  // where that link leads: the folder reached is not the path's to remove.
  bool lastIsLink = false;
  while (!todo.empty()) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      if (h.where == "/") continue;
      const std::string up = h.where.empty() || h.where == "." ? ".." : dirName(h.where);
      if (Status s = enterAt(h.folder.get(), "..", up, how, &h); !s.ok()) return s;
      continue;
    }
    const std::string next = h.where.empty() ? part : joinPath(h.where, part);
    struct stat st;
    if (::fstatat(h.folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !how.create) return Status::fromErrno("open " + next, errno);
      if (Status s = makeFolder(part, next, how, &h); !s.ok()) return s;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (how.rule != Walk::kFollow) {
        Status verdict = judge(st, next, how.trusted);
        if (how.rule == Walk::kAllTrusted && !verdict.ok()) return verdict;
        if (!verdict.ok() || !h.trusted) return Status::failure(next + std::string(kLinkRefused));
      }
      if (++links > kMaxLinks) return Status::fromErrno("open " + next, ELOOP);
      std::string target;
      if (Status s = readLink(h.folder.get(), part, next, &target); !s.ok()) return s;
      if (todo.empty()) lastIsLink = true;
      pushParts(target, &todo);
      if (target[0] == '/') {
        if (Status s = enterAt(AT_FDCWD, "/", "/", how, &h); !s.ok()) return s;
      }
      continue;
    }
    // Opened without following a link: one put in its place since the look
    // above fails with ENOTDIR.
    ScopedFd fd(::openat(h.folder.get(), part.c_str(), checked::folderFlags() | O_NOFOLLOW));
    if (fd.get() < 0) return Status::fromErrno("open " + next, errno == ELOOP ? ENOTDIR : errno);
    if (::fstat(fd.get(), &st) != 0) return Status::fromErrno("stat " + next, errno);
    if (Status s = step(&fd, st, part, next, how, &h); !s.ok()) return s;
  }
  out->fd.reset(h.folder.release());
  if (!lastIsLink) {
    out->parent.reset(h.parent.release());
    out->name = h.name;
  }
  return Status();
}

Status checkNotReplaceable(const std::string& path, uid_t trusted) {
  return walk(path, trusted, nullptr);
}

Status openNotReplaceable(const std::string& path, uid_t trusted, CheckedFile* file) {
  return walk(path, trusted, file);
}

Status readCheckedFile(const CheckedFile& file, size_t maxBytes, std::string* text) {
  struct stat checked;
  if (file.fd.get() < 0 || ::fstat(file.fd.get(), &checked) != 0) {
    return Status::fromErrno("stat " + file.path, file.fd.get() < 0 ? EBADF : errno);
  }
  auto same = [&checked](const struct stat& st) {
    return st.st_dev == checked.st_dev && st.st_ino == checked.st_ino && S_ISREG(st.st_mode);
  };
  auto replaced = [&file] {
    return Status::failure(file.path + ": replaced since it was checked");
  };
  // Looked at before it is opened, so that nothing but the checked file (a
  // device, say) is ever opened for reading; and again once open.
  struct stat st;
  if (::fstatat(file.folder.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::fromErrno("stat " + file.path, errno);
  }
  if (!same(st)) return replaced();
  ScopedFd fd(::openat(file.folder.get(), file.name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Status::fromErrno("open " + file.path, errno);
  if (::fstat(fd.get(), &st) != 0) return Status::fromErrno("stat " + file.path, errno);
  if (!same(st)) return replaced();
  text->clear();
  if (Status s = readAll(fd.get(), text, maxBytes); !s.ok()) {
    return Status::fromErrno("read " + file.path, s.errnum());
  }
  return Status();
}

Status makeTempFolderChecked(uid_t trusted, TempFolder* folder) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  Status trust = checkNotReplaceable(base, trusted);
  if (!trust.ok() && base != "/tmp") {
    base = "/tmp";
    trust = checkNotReplaceable(base, trusted);
  }
  if (!trust.ok()) return trust;
  // Every folder on the way passed the check: the path leads where it did.
  folder->base.reset(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder->base.get() < 0) return Status::fromErrno("open " + base, errno);
  static constexpr char kHex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string bytes;
    if (Status s = randomBytes(6, &bytes); !s.ok()) return s;
    std::string name = "vaultquillctl.";
    for (unsigned char c : bytes) {
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 15]);
    }
    if (::mkdirat(folder->base.get(), name.c_str(), 0700) == 0) {
      folder->name = std::move(name);
      folder->path = joinPath(base, folder->name);
      return Status();
    }
    if (errno != EEXIST) return Status::fromErrno("mkdir " + joinPath(base, name), errno);
  }
  return Status::fromErrno("mkdir " + base + "/vaultquillctl.*", EEXIST);
}

Status removeTempFolder(const TempFolder& folder) {
  if (::unlinkat(folder.base.get(), folder.name.c_str(), AT_REMOVEDIR) != 0) {
    return Status::fromErrno("remove " + folder.path, errno);
  }
  return Status();
}

}  // namespace engine::os
