// SPDX-License-Identifier: MIT
#include <windows.h>

#include "os/host_registry.h"
#include "os/path.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

HKEY rootOf(bool systemWide) { return systemWide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::string rootName(bool systemWide) { return systemWide ? "HKLM\\" : "HKCU\\"; }

Status registryFailure(const std::string& context, LONG error) {
  return Status::fromErrno(context, win::errnoOf(static_cast<DWORD>(error)));
}

}  // namespace

Status registeredManifestBase(bool systemWide, std::string* folder) {
  const wchar_t* name = systemWide ? L"ProgramData" : L"LOCALAPPDATA";
  std::string base;
  if (!win::variable(name, &base) || base.empty()) {
    return Status::failure(win::narrow(name) + " is not set");
  }
  // A relative value would put the manifests wherever the engine was
  // started from, and the browsers would never find them.
  if (!isAbsolutePath(base)) return Status::failure(win::narrow(name) + " is not an absolute path");
  while (base.size() > 3 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  *folder = base;
  return Status();
}

Status setHostKey(bool systemWide, const std::string& key, const std::string& manifestPath) {
  const std::string context = "set " + rootName(systemWide) + key;
  HKEY h = nullptr;
  LONG e = ::RegCreateKeyExW(rootOf(systemWide), win::widen(key).c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                             &h, nullptr);
  if (e != ERROR_SUCCESS) return registryFailure(context, e);
  const std::wstring value = win::widen(manifestPath);
  e = ::RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(h);
  if (e != ERROR_SUCCESS) return registryFailure(context, e);
  return Status();
}

Status deleteHostKey(bool systemWide, const std::string& key) {
  const LONG e = ::RegDeleteKeyExW(rootOf(systemWide), win::widen(key).c_str(), KEY_WOW64_64KEY, 0);
  if (e != ERROR_SUCCESS) return registryFailure("delete " + rootName(systemWide) + key, e);
  return Status();
}

Status readHostKey(bool systemWide, bool view32, const std::string& key, std::string* value) {
  const std::string context = "read " + rootName(systemWide) + key;
  HKEY h = nullptr;
  LONG e = ::RegOpenKeyExW(rootOf(systemWide), win::widen(key).c_str(), 0,
                           KEY_QUERY_VALUE | (view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY), &h);
  if (e != ERROR_SUCCESS) return registryFailure(context, e);
  DWORD type = 0;
  DWORD bytes = 0;
  e = ::RegQueryValueExW(h, nullptr, nullptr, &type, nullptr, &bytes);
  std::wstring text;
  // A value that grows between the two calls is read again, a few times.
  for (int tries = 0; e == ERROR_SUCCESS && tries < 4; ++tries) {
    text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    e = ::RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got);
    if (e == ERROR_MORE_DATA) {
      bytes = got;
      e = ERROR_SUCCESS;
      continue;
    }
    text.resize(got / sizeof(wchar_t));
    break;
  }
  ::RegCloseKey(h);
  if (e != ERROR_SUCCESS) return registryFailure(context, e);
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return Status::failure(context + ": the default value is not a text");
  }
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (type == REG_EXPAND_SZ) {
    const DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::wstring expanded(n, L'\0');
    if (n > 0 && ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), n) == n) {
      expanded.resize(n - 1);
      text = expanded;
    }
  }
  *value = win::narrow(text);
  return Status();
}

}  // namespace engine::os
