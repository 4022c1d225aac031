// SPDX-License-Identifier: MIT
// What a diagnosis needs to know about a path, on Windows: its type (a link
// is a reparse point), whether this user may run it, and a private folder
// for a round trip. Owners and permission bits are not numbers here: mode
// and owner stay 0.
#include <windows.h>

#include <cerrno>

#include "os/file_info.h"
#include "os/random.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

// Nothing is ever opened by a name the system maps to a device.
int checkedWide(const std::string& path, std::wstring* wide) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  *wide = win::widen(path);
  if (win::mayNameDevice(*wide)) return ENODEV;
  return 0;
}

}  // namespace

Status fileInfo(const std::string& path, bool followLinks, FileInfo* info) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide); e != 0) return Status::fromErrno("stat " + path, e);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  win::Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, flags, nullptr));
  if (!h.valid()) return Status::fromErrno("stat " + path, win::errnoOf(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION bhfi = {};
  if (!::GetFileInformationByHandle(h.get(), &bhfi)) {
    return Status::fromErrno("stat " + path, win::errnoOf(::GetLastError()));
  }
  const DWORD attrs = bhfi.dwFileAttributes;
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    info->type = FileType::kLink;
  } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    info->type = FileType::kDirectory;
  } else if (::GetFileType(h.get()) == FILE_TYPE_DISK) {
    info->type = FileType::kRegular;
  } else {
    info->type = FileType::kOther;
  }
  info->mode = 0;
  info->owner = 0;
  return Status();
}

// The system decides at the open: a file this user may not run refuses an
// open for execution.
bool mayExecute(const std::string& path) {
  std::wstring wide;
  if (checkedWide(path, &wide) != 0) return false;
  win::Handle h(::CreateFileW(wide.c_str(), FILE_EXECUTE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  return h.valid() && ::GetFileType(h.get()) == FILE_TYPE_DISK;
}

UserId realUserId() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return 1;
  TOKEN_ELEVATION e = {};
  DWORD n = 0;
  const bool elevated = ::GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
  ::CloseHandle(token);
  return elevated ? 0 : 1;
}

Status resolvePath(const std::string& path, std::string* resolved) {
  std::wstring wide;
  if (int e = checkedWide(path, &wide); e != 0) return Status::fromErrno("resolve " + path, e);
  win::Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Status::fromErrno("resolve " + path, win::errnoOf(::GetLastError()));
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return Status::fromErrno("resolve " + path, win::errnoOf(::GetLastError()));
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  // "\\?\C:\..." is the same as "C:\..."; a share keeps its "\\?\UNC\" form.
  if (out.rfind(L"\\\\?\\", 0) == 0 && out.size() > 6 && out[5] == L':') out.erase(0, 4);
  *resolved = win::narrow(out);
  return Status();
}

Status makeTempFolder(std::string* path) {
  std::wstring base(MAX_PATH + 1, L'\0');
  const DWORD n = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
  if (n == 0 || n > base.size()) return Status::fromErrno("temporary folder", win::errnoOf(::GetLastError()));
  base.resize(n);
  for (int tries = 0; tries < 16; ++tries) {
    std::string bytes;
    if (Status s = randomBytes(8, &bytes); !s.ok()) return s;
    std::wstring name = base + L"vaultquillctl.";
    for (unsigned char b : bytes) {
      name.push_back(L"0123456789abcdef"[b >> 4]);
      name.push_back(L"0123456789abcdef"[b & 15]);
    }
    if (::CreateDirectoryW(name.c_str(), nullptr)) {
      *path = win::narrow(name);
      return Status();
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      return Status::fromErrno("mkdir " + win::narrow(name), win::errnoOf(::GetLastError()));
    }
  }
  return Status::fromErrno("temporary folder", EEXIST);
}

}  // namespace engine::os
