// SPDX-License-Identifier: MIT
// What another user leaves in a folder a privileged installer is pointed at:
// a program named as the engine. Run, it adds a line to "planted-ran.txt"
// next to itself, so a test can tell that it was run from that folder.
#include <windows.h>

#include <string>

int wmain() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::wstring marker(path, n);
  marker.resize(marker.find_last_of(L"\\/") + 1);
  marker += L"planted-ran.txt";
  const HANDLE h =
      ::CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  ::WriteFile(h, "ran\n", 4, &written, nullptr);
  ::CloseHandle(h);
  return 0;
}
