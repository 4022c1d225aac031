// SPDX-License-Identifier: MIT
// Helpers shared by the two halves of the Windows file system (fs_windows.cc
// reads, fs_write_windows.cc writes); nothing else includes this.
#pragma once

#include <windows.h>

#include <cerrno>
#include <string>

#include "os/win32_windows.h"

namespace engine::os::winfs {

inline int lastErrno() { return win::errnoOf(::GetLastError()); }

// A C string would end at a zero byte and name another file.
inline bool hasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// The wide form of a path that may be opened by name: no zero byte, nothing
// that names a device. 0, or the errno value to fail with.
inline int checkedWide(const std::string& path, std::wstring* wide) {
  if (hasZeroByte(path)) return EINVAL;
  *wide = win::widen(path);
  if (win::mayNameDevice(*wide)) return EINVAL;
  return 0;
}

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace engine::os::winfs
