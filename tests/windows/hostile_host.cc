// SPDX-License-Identifier: MIT
// A native messaging host that misbehaves, for vaultquillctl's bounds on
// Windows; what it does comes from its own file name:
//   hang.exe   starts a copy of itself (named hang-child.exe's way: with
//              the argument "child") that holds the output pipe open, then
//              never replies nor ends;
//   flood.exe  writes to standard output without end.
#include <windows.h>

#include <cstring>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self, n);
  const bool child = argc > 1 && std::wstring(argv[argc - 1]) == L"child";
  if (path.find(L"flood") != std::wstring::npos) {
    static char block[65536];
    std::memset(block, 'x', sizeof block);
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (;;) {
      DWORD put = 0;
      if (!::WriteFile(out, block, sizeof block, &put, nullptr)) return 1;
    }
  }
  if (!child) {
    // A child that inherits the standard handles and outlives this process.
    std::wstring line = L"\"" + path + L"\" child";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                         &pi)) {
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
  }
  ::Sleep(INFINITE);
  return 0;
}
