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

}  // namespace engine::os
