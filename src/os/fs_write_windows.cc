// SPDX-License-Identifier: MIT
// The writing half of fs.h on Windows: creating, replacing, removing,
// locking. As the reading half (fs_windows.cc), it opens nothing by a name
// the system maps to a device.
#include <windows.h>
// After <windows.h>, which they need:
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/fs.h"
#include "os/fs_internal_windows.h"
#include "os/path.h"
#include "os/random.h"
#include "os/scoped_fd.h"
#include "os/temp_name.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

using namespace winfs;  // the helpers both halves share

// The UTF-8 path of the folder held open as h (the system's \\?\ prefix
// dropped), or "" when it cannot be had.
std::string pathOfHandle(HANDLE h) {
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  std::wstring_view v = buf;
  if (v.substr(0, 8) == L"\\\\?\\UNC\\") return "\\\\" + win::narrow(v.substr(8));
  if (v.substr(0, 4) == L"\\\\?\\") v.remove_prefix(4);
  return win::narrow(v);
}

bool isSlash(char c) { return c == '/' || c == '\\'; }

// A security descriptor granting the user running the engine alone full
// access, inheriting nothing (as OpenSSH wants of a private key file).
// nullptr (the folder's inherited rights) for permission bits that let
// anyone else read.
class OwnerOnly {
 public:
  explicit OwnerOnly(mode_t mode) {
    if ((mode & 077) != 0) return;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    alignas(TOKEN_USER) char buf[256];
    DWORD n = 0;
    LPWSTR sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, buf, sizeof buf, &n) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) {
      const std::wstring sddl = std::wstring(L"O:") + sid + L"D:P(A;;FA;;;" + sid + L")";
      ::LocalFree(sid);
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                                 nullptr)) {
        sd_ = sd;
        attrs_.nLength = sizeof attrs_;
        attrs_.lpSecurityDescriptor = sd_;
        attrs_.bInheritHandle = FALSE;
      }
    }
    ::CloseHandle(token);
    failed_ = sd_ == nullptr;
  }
  ~OwnerOnly() {
    if (sd_ != nullptr) ::LocalFree(sd_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  // True when an owner-only descriptor was asked for and could not be made.
  bool failed() const { return failed_; }
  SECURITY_ATTRIBUTES* attrs() { return sd_ != nullptr ? &attrs_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_ATTRIBUTES attrs_ = {};
  bool failed_ = false;
};

// Writes data to h and flushes it to the disk.
int writeAndFlush(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
    if (!::WriteFile(h, data.data(), chunk, &n, nullptr)) return lastErrno();
    data.remove_prefix(n);
  }
  if (!::FlushFileBuffers(h)) return lastErrno();
  return 0;
}

// Marks the file held open as h (with DELETE access) for removal when closed.
void deleteOnClose(HANDLE h) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = TRUE;
  ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

}  // namespace

namespace {

// Removes the temporary files of base that stores killed part-way left in
// folder (empty: the working folder). A store running holds its temporary
// file open, sharing nothing but its removal by rename, from its creation
// until it is in place: the open for removal that shares nothing fails on
// such a file, and succeeds only on one no process holds.
void removeLeftovers(const std::string& folder, const std::string& base) {
  const std::string prefix = folder.empty() ? "" : folder + "\\";
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(win::widen(prefix + "." + base + ".*").c_str(),
                                     FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    if (isTemporaryName(win::narrow(found.cFileName), base)) names.emplace_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::wstring& name : names) {
    const std::wstring path = win::widen(prefix) + name;
    HANDLE h = ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
}

}  // namespace

Status createExclusive(const std::string& path, std::string_view data, mode_t mode) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("open " + path, e);
  const size_t cut = path.find_last_of("/\\");
  const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::string folder = cut == std::string::npos ? ""
                             : cut == 0               ? path.substr(0, 1)
                                                      : path.substr(0, cut);
  if (base.empty() || base == "." || base == "..") return Status::fromErrno("open " + path, EEXIST);
  OwnerOnly security(mode);
  if (security.failed()) return Status::fromErrno("open " + path, EACCES);
  removeLeftovers(folder, base);

  // The data goes to a new file of its own first; a store killed at any byte
  // leaves that file, never a part of the key at path, and the next store
  // removes it. Failures are told by the path asked for.
  std::wstring wideTemp;
  win::Handle h;
  for (int attempt = 0; !h.valid(); ++attempt) {
    std::string random;
    if (Status s = randomBytes(kTemporaryRandomBytes, &random); !s.ok()) return s;
    const std::string temp = (folder.empty() ? "" : folder + "\\") + temporaryName(base, random);
    if (int e = checkedWide(temp, &wideTemp)) return Status::fromErrno("open " + path, e);
    // CREATE_NEW never opens what stands at the name, a link included. Only
    // its rename is shared, so no other store's clean-up can take it.
    h.reset(::CreateFileW(
        wideTemp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, security.attrs(), CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
      const int e = lastErrno();
      if (e != EEXIST || attempt >= 100) return Status::fromErrno("open " + path, e);
    }
  }
  if (int e = writeAndFlush(h.get(), data)) {
    deleteOnClose(h.get());
    return Status::fromErrno("write " + path, e);
  }
  // Put in place under its name only when nothing stands there (no
  // MOVEFILE_REPLACE_EXISTING), and the change of name written through to
  // the disk before the call returns.
  if (::MoveFileExW(wideTemp.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) return Status();
  DWORD error = ::GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
    // A system that will not rename a file held open: let go of it first.
    ::CloseHandle(h.release());
    if (::MoveFileExW(wideTemp.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) return Status();
    error = ::GetLastError();
    ::DeleteFileW(wideTemp.c_str());
  } else {
    deleteOnClose(h.get());
  }
  return Status::fromErrno("open " + path, win::errnoOf(error));
}

Status writeWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("open " + path, e);
  OwnerOnly security(mode);
  win::Handle h(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, security.attrs(),
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return Status::fromErrno("open " + path, lastErrno());
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return Status::fromErrno("open " + path, EINVAL);
  if (!::SetEndOfFile(h.get())) return Status::fromErrno("write " + path, lastErrno());
  if (int e = writeAndFlush(h.get(), data)) return Status::fromErrno("write " + path, e);
  if (!::CloseHandle(h.release())) return Status::fromErrno("close " + path, lastErrno());
  return Status();
}

Status mkdirAllAt(const std::string& path, mode_t mode, bool exactMode, int* folderFd) {
  (void)exactMode;  // folders inherit their parent's rights
  *folderFd = -1;
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("mkdir " + path, e);
  OwnerOnly security(mode);
  // Each part from the first below the root (a drive "C:", a share
  // "\\server\share", or "/") is made when missing.
  size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') i = 2;
  if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) {
    i = path.find_first_of("/\\", 2);
    i = i == std::string::npos ? path.size() : path.find_first_of("/\\", i + 1);
    if (i == std::string::npos) i = path.size();
  }
  while (i < path.size()) {
    while (i < path.size() && isSlash(path[i])) ++i;
    size_t end = i;
    while (end < path.size() && !isSlash(path[end])) ++end;
    if (end == i) break;
    const std::string part = path.substr(0, end);
    const std::wstring w = win::widen(part);
    const DWORD attrs = ::GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      if (!::CreateDirectoryW(w.c_str(), security.attrs()) &&
          ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return Status::fromErrno("mkdir " + part, lastErrno());
      }
    } else if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      return Status::fromErrno("mkdir " + part, ENOTDIR);
    }
    i = end;
  }
  return openFolder(path, folderFd);
}

Status mkdirAll(const std::string& path, mode_t mode, bool exactMode) {
  int fd = -1;
  Status s = mkdirAllAt(path, mode, exactMode, &fd);
  const ScopedFd owned(fd);
  return s;
}

Status removePath(const std::string& path) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("remove " + path, e);
  if (::DeleteFileW(wide.c_str())) return Status();
  const DWORD fileErr = ::GetLastError();
  if (::RemoveDirectoryW(wide.c_str())) return Status();
  const DWORD dirErr = ::GetLastError();
  if (dirErr == ERROR_DIRECTORY || fileErr == ERROR_FILE_NOT_FOUND ||
      fileErr == ERROR_PATH_NOT_FOUND) {
    return Status::fromErrno("remove " + path, win::errnoOf(fileErr));
  }
  return Status::fromErrno("remove " + path, win::errnoOf(dirErr));
}

Status removeEmptyFolder(const std::string& path) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("remove " + path, e);
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Status::fromErrno("remove " + path, lastErrno());
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return Status::fromErrno("remove " + path, ENOTDIR);
  }
  if (!::RemoveDirectoryW(wide.c_str())) return Status::fromErrno("remove " + path, lastErrno());
  return Status();
}

// The *At removals name the entry by the held folder's own path: Windows
// keeps a folder that a handle holds open from being renamed or removed, so
// that path stays the folder's while the handle lives.
Status lstatPathAt(int folderFd, const std::string& name, const std::string& path) {
  if (name.find_first_of("/\\:") != std::string::npos)
    return Status::fromErrno("lstat " + path, EINVAL);
  return lstatPath(joinPath(pathOfHandle(win::handleOf(folderFd)), name));
}

Status removePathAt(int folderFd, const std::string& name, const std::string& path) {
  if (name.find_first_of("/\\:") != std::string::npos)
    return Status::fromErrno("remove " + path, EINVAL);
  const Status s = removePath(joinPath(pathOfHandle(win::handleOf(folderFd)), name));
  return s.ok() ? s : Status::fromErrno("remove " + path, s.errnum());
}

Status removeEmptyFolderAt(int folderFd, const std::string& name, const std::string& path) {
  if (name.find_first_of("/\\:") != std::string::npos)
    return Status::fromErrno("remove " + path, EINVAL);
  const Status s = removeEmptyFolder(joinPath(pathOfHandle(win::handleOf(folderFd)), name));
  return s.ok() ? s : Status::fromErrno("remove " + path, s.errnum());
}

Status replaceFileAt(int folderFd, const std::string& folderPath, const std::string& base,
                     std::string_view data, mode_t mode) {
  const std::string path = joinPath(folderPath, base);
  if (hasZeroByte(path) || base.find_first_of("/\\:") != std::string::npos) {
    return Status::fromErrno("open " + path, EINVAL);
  }
  // The folder held open stays where it is: its own path now, from the system.
  std::string folder = pathOfHandle(win::handleOf(folderFd));
  if (folder.empty()) folder = folderPath;
  std::string random;
  if (Status s = randomBytes(6, &random); !s.ok()) return s;
  std::string temp = "." + base + ".";
  for (unsigned char c : random) {
    temp += "0123456789abcdef"[c >> 4];
    temp += "0123456789abcdef"[c & 15];
  }
  const std::string tempPath = folder + "\\" + temp;
  const std::string target = folder + "\\" + base;
  std::wstring wideTemp, wideTarget;
  if (int e = checkedWide(tempPath, &wideTemp)) return Status::fromErrno("open " + tempPath, e);
  if (int e = checkedWide(target, &wideTarget)) return Status::fromErrno("open " + path, e);
  OwnerOnly security(mode);
  win::Handle h(::CreateFileW(wideTemp.c_str(), GENERIC_WRITE | DELETE, 0, security.attrs(),
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                              nullptr));
  if (!h.valid()) return Status::fromErrno("open " + tempPath, lastErrno());
  if (int e = writeAndFlush(h.get(), data)) {
    deleteOnClose(h.get());
    return Status::fromErrno("write " + tempPath, e);
  }
  ::CloseHandle(h.release());
  // A link or anything else at the path is replaced, never written through.
  if (!::MoveFileExW(wideTemp.c_str(), wideTarget.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const int e = lastErrno();
    ::DeleteFileW(wideTemp.c_str());
    return Status::fromErrno("rename " + tempPath + " " + path, e);
  }
  return Status();
}

Status replaceFile(const std::string& path, std::string_view data, mode_t mode) {
  if (hasZeroByte(path)) return Status::fromErrno("open " + path, EINVAL);
  // Either slash ends the folder's part ("C:\\a\\b", "C:/a/b"); a name alone
  // is in the working folder.
  const size_t cut = path.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? "."
                             : cut == 0               ? path.substr(0, 1)
                                                      : path.substr(0, cut);
  int fd = -1;
  if (Status s = openFolder(folder, &fd); !s.ok()) return s;
  const ScopedFd owned(fd);
  return replaceFileAt(fd, folder, cut == std::string::npos ? path : path.substr(cut + 1), data,
                       mode);
}

bool regularFileBits(const std::string& path, mode_t* bits) {
  std::wstring wide;
  if (checkedWide(path, &wide) != 0) return false;
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES ||
      (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
    return false;
  }
  // Windows keeps rights in access-control lists, not bits: a read-only
  // file reads as 0444, any other as 0644.
  *bits = (attrs & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  return true;
}

bool regularFileBitsAt(int folderFd, const std::string& name, mode_t* bits) {
  const std::string folder = pathOfHandle(win::handleOf(folderFd));
  if (folder.empty() || name.find_first_of("/\\:") != std::string::npos) return false;
  return regularFileBits(folder + "\\" + name, bits);
}

mode_t currentUmask() { return 022; }

Status lockFolder(const std::string& path, std::chrono::milliseconds wait, int* fd) {
  *fd = -1;
  std::wstring wide;
  if (int e = checkedWide(path, &wide)) return Status::fromErrno("open " + path, e);
  // The lock is the folder opened for deletion without sharing deletion: a
  // second such open fails with a sharing violation until the first handle
  // is closed, while every other use of the folder (listing it, creating
  // and opening its files) shares what it needs and goes on.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    HANDLE h = ::CreateFileW(wide.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *fd = win::descriptorOf(h, _O_RDONLY);
      if (*fd < 0) return Status::fromErrno("open " + path, EMFILE);
      return Status();
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return Status();
    if (err != ERROR_SHARING_VIOLATION) return Status::fromErrno("open " + path, win::errnoOf(err));
    if (std::chrono::steady_clock::now() >= deadline)
      return Status::fromErrno("flock " + path, ETIMEDOUT);
    ::Sleep(10);
  }
}

}  // namespace engine::os
