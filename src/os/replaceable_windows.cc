// SPDX-License-Identifier: MIT
// Who could replace a file, on Windows: its owner and access-control list,
// and those of every folder on its way, read from handles opened one part
// at a time, each relative to the folder before it (so the path is never
// looked up again), links (name-surrogate reparse points) opened as
// themselves. The verdict on each object is os/acl_trust.h's.
#include <windows.h>
// After <windows.h>, which they need:
#include <sddl.h>
#include <winternl.h>

#include <cerrno>
#include <deque>

#include "os/acl_windows.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/replaceable.h"
#include "os/scoped_fd.h"
#include "os/walk_windows.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

constexpr std::string_view kLinkRefused = ": a link another user could replace is not followed";
// As many links as the system follows in one lookup.
constexpr int kMaxLinks = 63;

using win::describe;
using win::errnoOfStatus;
using win::followLink;
using win::Found;
using win::Handle;
using win::isMissing;
using win::joinWin;
using win::judge;
using win::kLook;
using win::kShareAll;
using win::openRelative;
using win::openRoot;
using win::splitPath;
using win::toFd;

// The walk behind checkNotReplaceable and openNotReplaceable (file null for
// the first, which accepts a path that ends early). A part that fails does
// not end the walk: *verdict keeps the last failure met, the one nearest the
// end of the path.
Status walkAll(const std::string& path, UserId trusted, CheckedFile* file, Status* verdict) {
  std::wstring root;
  std::deque<std::wstring> todo;
  if (!splitPath(path, &root, &todo)) return Status::fromErrno("stat " + path, EINVAL);
  const std::vector<std::string> accounts = win::trustedAccounts(trusted);
  Found folder;
  std::string where = win::narrow(root);
  if (Status s = openRoot(root, where, kLook, &folder); !s.ok()) return s;
  if (Status s = judge(folder, where, accounts, true); !s.ok()) *verdict = s;
  int links = 0;
  while (!todo.empty()) {
    const std::wstring part = std::move(todo.front());
    todo.pop_front();
    const std::string next = joinWin(where, part);
    Found f;
    NTSTATUS st = openRelative(folder.h.get(), part, kLook, kShareAll, false, FILE_OPEN, nullptr, &f.h);
    if (st < 0) {
      // Not made yet: who could make it was checked with its folder.
      if (isMissing(st) && file == nullptr) return Status();
      return Status::fromErrno("stat " + next, errnoOfStatus(st));
    }
    if (Status s = describe(&f, next); !s.ok()) return s;
    if (f.isFolder || f.isLink) {
      if (Status s = judge(f, next, accounts, f.isFolder && !f.isLink); !s.ok()) *verdict = s;
    }
    if (f.isLink) {
      if (++links > kMaxLinks) return Status::fromErrno("stat " + next, ELOOP);
      if (Status s = followLink(folder.h.get(), part, next, &root, &todo); !s.ok()) return s;
      where = win::narrow(root);
      if (Status s = openRoot(root, where, kLook, &folder); !s.ok()) return s;
      if (Status s = judge(folder, where, accounts, true); !s.ok()) *verdict = s;
      continue;
    }
    if (f.isFolder) {
      folder = std::move(f);
      where = next;
      continue;
    }
    if (!todo.empty()) return Status::fromErrno("stat " + next, ENOTDIR);
    // The folder that holds a file is judged as strictly as the file: where
    // others may add entries, they may add a DLL beside a program (which
    // Windows looks for in the program's folder first) or a file that a
    // later lookup of a changed name finds.
    if (Status s = judge(folder, where, accounts, false); !s.ok()) *verdict = s;
    if (Status s = judge(f, next, accounts, false); !s.ok()) *verdict = s;
    if (file == nullptr) return Status();
    if (::GetFileType(f.h.get()) != FILE_TYPE_DISK) return Status::failure(next + ": not a regular file");
    // Opened again to be read, as itself: if the entry was replaced since it
    // was looked at, what opens is judged again, and must still be a file.
    Found readable;
    st = openRelative(folder.h.get(), part, GENERIC_READ, kShareAll, false, FILE_OPEN, nullptr, &readable.h);
    if (st < 0) return Status::fromErrno("open " + next, errnoOfStatus(st));
    if (Status s = describe(&readable, next); !s.ok()) return s;
    if (readable.isFolder || readable.isLink || ::GetFileType(readable.h.get()) != FILE_TYPE_DISK) {
      return Status::failure(next + ": not a regular file");
    }
    if (Status s = judge(readable, next, accounts, false); !s.ok()) *verdict = s;
    file->fd.reset(toFd(readable.h.release()));
    file->folder.reset(toFd(folder.h.release()));
    file->path = next;
    file->name = win::narrow(part);
    file->isRegular = true;
    return Status();
  }
  if (file != nullptr) return Status::failure(where + ": not a regular file");
  return Status();
}

Status walk(const std::string& path, UserId trusted, CheckedFile* file) {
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

// The security a folder made for every user gets: the system and the
// administrators in full, owned by the administrators, users reading and
// listing (when mode lets others read), nothing inherited from above, all of
// it passed on to what is made inside.
class MadeFolderSecurity {
 public:
  // withOwner: owned by the administrators, which only a process holding
  // their group as a possible owner (elevated) may ask for.
  MadeFolderSecurity(mode_t mode, bool withOwner) {
    std::wstring sddl = withOwner ? L"O:BAD:P" : L"D:P";
    sddl += L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (mode & 05) sddl += L"(A;OICI;0x1200a9;;;BU)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_,
                                                                nullptr)) {
      sd_ = nullptr;
    }
  }
  ~MadeFolderSecurity() {
    if (sd_ != nullptr) ::LocalFree(sd_);
  }
  MadeFolderSecurity(const MadeFolderSecurity&) = delete;
  MadeFolderSecurity& operator=(const MadeFolderSecurity&) = delete;
  PSECURITY_DESCRIPTOR get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// holdFolder for a user acting on their own files: as any lookup goes.
Status holdFollowing(const std::string& path, const FolderWalk& how, HeldFolder* out) {
  int fd = -1;
  Status s = how.create ? mkdirAllAt(path, how.mode, how.exactMode, &fd) : openFolder(path, &fd);
  if (!s.ok()) return s;
  out->fd.reset(fd);
  const size_t slash = path.find_last_of("/\\");
  out->name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string parent = dirName(path);
  int parentFd = -1;
  if (!out->name.empty() && out->name != ".." && parent != path && openFolder(parent, &parentFd).ok()) {
    out->parent.reset(parentFd);
  }
  return Status();
}

}  // namespace

Status checkNotReplaceable(const std::string& path, UserId trusted) { return walk(path, trusted, nullptr); }

Status openNotReplaceable(const std::string& path, UserId trusted, CheckedFile* file) {
  return walk(path, trusted, file);
}

Status readCheckedFile(const CheckedFile& file, size_t maxBytes, std::string* text) {
  const HANDLE checked = win::handleOf(file.fd.get());
  const HANDLE folder = win::handleOf(file.folder.get());
  if (checked == INVALID_HANDLE_VALUE || folder == INVALID_HANDLE_VALUE) {
    return Status::fromErrno("stat " + file.path, EBADF);
  }
  // What stands at the name now must be the very file that was checked.
  Handle now;
  const NTSTATUS st = openRelative(folder, win::widen(file.name), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   kShareAll, false, FILE_OPEN, nullptr, &now);
  if (st < 0) return Status::fromErrno("open " + file.path, errnoOfStatus(st));
  BY_HANDLE_FILE_INFORMATION a = {}, b = {};
  if (!::GetFileInformationByHandle(checked, &a) || !::GetFileInformationByHandle(now.get(), &b)) {
    return Status::fromErrno("stat " + file.path, win::errnoOf(::GetLastError()));
  }
  if (a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
      a.nFileIndexLow != b.nFileIndexLow || (b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::failure(file.path + ": replaced since it was checked");
  }
  // Read through the handle that was checked, from its start.
  text->clear();
  uint64_t offset = 0;
  char buf[65536];
  for (;;) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(checked, buf, sizeof buf, &n, &at)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      text->clear();
      return Status::fromErrno("read " + file.path, win::errnoOf(err));
    }
    if (n == 0) break;
    if (text->size() + n > maxBytes) {
      text->clear();
      return Status::fromErrno("read " + file.path, EFBIG);
    }
    text->append(buf, n);
    offset += n;
  }
  return Status();
}

Status holdFolder(const std::string& path, const FolderWalk& how, HeldFolder* out) {
  out->fd.reset();
  out->parent.reset();
  out->name.clear();
  if (how.rule == Walk::kFollow) return holdFollowing(path, how, out);
  std::wstring root;
  std::deque<std::wstring> todo;
  if (!splitPath(path, &root, &todo)) return Status::fromErrno("open " + path, EINVAL);
  const std::vector<std::string> accounts = win::trustedAccounts(how.trusted);
  // Folders made for every user get their own list; a user's inherit theirs.
  const MadeFolderSecurity madeSecurity(how.mode, true);
  const MadeFolderSecurity madeSecurityNoOwner(how.mode, false);
  const PSECURITY_DESCRIPTOR made = how.trusted == 0 ? madeSecurity.get() : nullptr;
  constexpr ACCESS_MASK kHold = kLook | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
  // The folders held are not shared for deletion: while they are held,
  // nobody renames or removes them, and their paths stay theirs.
  constexpr ULONG kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
  Found folder, parent;
  std::string where = win::narrow(root);
  std::string name;
  bool trusted = false;
  // Checks the folder just reached; the one acted in must let no one else
  // add to it either (a folder others may add to could be made a link while
  // it is empty), those above it may be shared.
  auto check = [&](const Found& f, const std::string& at, bool last) {
    const Status verdict = judge(f, at, accounts, !last);
    trusted = verdict.ok();
    return how.rule == Walk::kAllTrusted ? verdict : Status();
  };
  if (Status s = openRoot(root, where, kHold, &folder); !s.ok()) return s;
  if (Status s = check(folder, where, todo.empty()); !s.ok()) return s;
  int links = 0;
  bool lastIsLink = false;
  while (!todo.empty()) {
    const std::wstring part = std::move(todo.front());
    todo.pop_front();
    const std::string next = joinWin(where, part);
    Found f;
    NTSTATUS st = openRelative(folder.h.get(), part, kHold, kShareHeld, false, FILE_OPEN, nullptr, &f.h);
    if (isMissing(st) && how.create) {
      st = openRelative(folder.h.get(), part, kHold, kShareHeld, false, FILE_CREATE, made, &f.h);
      // Not elevated: the same list, owned by whoever makes it.
      if (st == static_cast<NTSTATUS>(0xC000005AL) && made != nullptr) {
        st = openRelative(folder.h.get(), part, kHold, kShareHeld, false, FILE_CREATE,
                          madeSecurityNoOwner.get(), &f.h);
      }
      // Made by someone else in between: judged below as any folder met.
      if (st == static_cast<NTSTATUS>(0xC0000035L)) {
        st = openRelative(folder.h.get(), part, kHold, kShareHeld, false, FILE_OPEN, nullptr, &f.h);
      }
      if (st < 0) return Status::fromErrno("mkdir " + next, errnoOfStatus(st));
    } else if (st < 0) {
      return Status::fromErrno("open " + next, errnoOfStatus(st));
    }
    if (Status s = describe(&f, next); !s.ok()) return s;
    if (f.isLink) {
      const Status verdict = judge(f, next, accounts, false);
      if (how.rule == Walk::kAllTrusted && !verdict.ok()) return verdict;
      if (!verdict.ok() || !trusted) return Status::failure(next + std::string(kLinkRefused));
      if (++links > kMaxLinks) return Status::fromErrno("open " + next, ELOOP);
      if (todo.empty()) lastIsLink = true;
      if (Status s = followLink(folder.h.get(), part, next, &root, &todo); !s.ok()) return s;
      where = win::narrow(root);
      parent.h.reset();
      if (Status s = openRoot(root, where, kHold, &folder); !s.ok()) return s;
      if (Status s = check(folder, where, todo.empty()); !s.ok()) return s;
      continue;
    }
    if (!f.isFolder) return Status::fromErrno("open " + next, ENOTDIR);
    if (Status s = check(f, next, todo.empty()); !s.ok()) return s;
    parent = std::move(folder);
    folder = std::move(f);
    where = next;
    name = win::narrow(part);
  }
  out->fd.reset(toFd(folder.h.release()));
  if (!lastIsLink && parent.h.valid()) {
    out->parent.reset(toFd(parent.h.release()));
    out->name = name;
  }
  return Status();
}

}  // namespace engine::os
