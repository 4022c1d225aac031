// SPDX-License-Identifier: MIT
#include "os/win32_windows.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace engine::os::win {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

bool variable(const wchar_t* name, std::string* value) {
  value->clear();
  std::wstring wide(256, L'\0');
  for (;;) {
    ::SetLastError(0);
    const DWORD n = ::GetEnvironmentVariableW(name, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0) return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (n < wide.size()) {
      wide.resize(n);
      *value = narrow(wide);
      return true;
    }
    wide.resize(n);
  }
}

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
      return ETIMEDOUT;
    default:
      return EINVAL;
  }
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

int descriptorOf(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

namespace {

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool sameText(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool isDeviceName(std::wstring_view name) {
  // The system compares the part before the first dot, trailing spaces and
  // a colon dropped ("CON .txt", "NUL:" and "nul.tar.gz" all name a device).
  std::wstring_view base = name.substr(0, name.find(L'.'));
  if (const size_t colon = base.find(L':'); colon != std::wstring_view::npos) {
    base = base.substr(0, colon);
  }
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (std::wstring_view fixed : {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"}) {
    if (sameText(base, fixed)) return true;
  }
  if (base.size() == 4 && (sameText(base.substr(0, 3), L"com") || sameText(base.substr(0, 3), L"lpt"))) {
    const wchar_t d = base[3];
    return (d >= L'1' && d <= L'9') || d == L'\u00b9' || d == L'\u00b2' || d == L'\u00b3';
  }
  return false;
}

bool mayNameDevice(std::wstring_view path) {
  if (path.size() >= 4 && isSlash(path[0]) && isSlash(path[1]) &&
      (path[2] == L'.' || path[2] == L'?') && isSlash(path[3])) {
    return true;
  }
  // \??\ is the object manager's own prefix, which some calls pass through.
  if (path.size() >= 4 && isSlash(path[0]) && path[1] == L'?' && path[2] == L'?' && isSlash(path[3])) {
    return true;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSlash(path[end])) ++end;
    if (end > start && isDeviceName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

void appendQuoted(std::wstring* line, const std::wstring& arg) {
  if (!line->empty()) line->push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

}  // namespace engine::os::win
