// SPDX-License-Identifier: MIT
#include "os/walk_windows.h"

#include <cerrno>

#include "os/acl_trust.h"
#include "os/acl_windows.h"

namespace engine::os::win {
namespace {

bool isSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool splitPath(const std::string& path, std::wstring* root, std::deque<std::wstring>* parts) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const std::wstring wide = win::widen(path);
  if (win::mayNameDevice(wide)) return false;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return false;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  if (win::mayNameDevice(full)) return false;
  size_t start;
  if (full.size() >= 3 && full[1] == L':' && isSlash(full[2])) {
    start = 3;
  } else if (full.size() >= 2 && isSlash(full[0]) && isSlash(full[1])) {
    const size_t server = full.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos) return false;
    start = full.find_first_of(L"\\/", server + 1);
    start = start == std::wstring::npos ? full.size() : start + 1;
  } else {
    return false;
  }
  *root = full.substr(0, start);
  if (!isSlash(root->back())) root->push_back(L'\\');
  parts->clear();
  size_t i = start;
  while (i < full.size()) {
    size_t end = i;
    while (end < full.size() && !isSlash(full[end])) ++end;
    if (end > i) parts->push_back(full.substr(i, end - i));
    i = end + 1;
  }
  return true;
}

std::string joinWin(const std::string& where, const std::wstring& part) {
  std::string out = where;
  if (!out.empty() && out.back() != '\\') out.push_back('\\');
  return out + win::narrow(part);
}

Status describe(Found* f, const std::string& where) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!::GetFileInformationByHandleEx(f->h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return Status::fromErrno("stat " + where, win::errnoOf(::GetLastError()));
  }
  f->isFolder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  f->isLink = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
  return Status();
}

Status openRoot(const std::wstring& root, const std::string& where, ACCESS_MASK access, Found* f) {
  f->h.reset(::CreateFileW(root.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f->h.valid()) return Status::fromErrno("open " + where, win::errnoOf(::GetLastError()));
  return describe(f, where);
}

NTSTATUS openRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      bool follow, ULONG disposition, PSECURITY_DESCRIPTOR security, Handle* out) {
  std::wstring n = name;
  UNICODE_STRING us;
  us.Buffer = n.data();
  us.Length = static_cast<USHORT>(n.size() * sizeof(wchar_t));
  us.MaximumLength = us.Length;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, folder, security);
  IO_STATUS_BLOCK io = {};
  HANDLE h = nullptr;
  ULONG options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
  if (!follow) options |= FILE_OPEN_REPARSE_POINT;
  if (disposition == FILE_CREATE) options |= FILE_DIRECTORY_FILE;
  const NTSTATUS st = ::NtCreateFile(&h, access, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                     disposition, options, nullptr, 0);
  if (st >= 0) out->reset(h);
  return st;
}

int errnoOfStatus(NTSTATUS st) { return win::errnoOf(::RtlNtStatusToDosError(st)); }

bool isMissing(NTSTATUS st) {
  return st == static_cast<NTSTATUS>(0xC0000034L) || st == static_cast<NTSTATUS>(0xC000003AL);
}

Status judge(const Found& f, const std::string& where, const std::vector<std::string>& trusted,
             bool sharedOk) {
  acl::ObjectSecurity security;
  if (Status s = win::readObjectSecurity(f.h.get(), f.isFolder, where, &security); !s.ok()) return s;
  return acl::judgeSecurity(where, security, trusted, sharedOk);
}

Status followLink(HANDLE folder, const std::wstring& name, const std::string& where,
                  std::wstring* root, std::deque<std::wstring>* todo) {
  Handle target;
  const NTSTATUS st = openRelative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, true,
                                   FILE_OPEN, nullptr, &target);
  if (st < 0) return Status::fromErrno("open " + where, errnoOfStatus(st));
  std::wstring buf(512, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(target.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return Status::fromErrno("readlink " + where, win::errnoOf(::GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  std::wstring_view v = buf;
  std::wstring plain;
  if (v.substr(0, 8) == L"\\\\?\\UNC\\") {
    plain = L"\\\\" + std::wstring(v.substr(8));
  } else {
    if (v.substr(0, 4) == L"\\\\?\\") v.remove_prefix(4);
    plain = v;
  }
  std::deque<std::wstring> parts;
  if (!splitPath(win::narrow(plain), root, &parts)) return Status::fromErrno("readlink " + where, EINVAL);
  todo->insert(todo->begin(), parts.begin(), parts.end());
  return Status();
}

}  // namespace engine::os::win
