// SPDX-License-Identifier: MIT
#include <windows.h>
// After <windows.h>, which it needs:
#include <io.h>

#include <cerrno>

#include "os/stream.h"
#include "os/win32_windows.h"

namespace engine::os {

ssize_t writeSome(int fd, const void* data, size_t size) {
  const HANDLE h = win::handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
  if (!::WriteFile(h, data, chunk, &n, nullptr)) {
    const DWORD err = ::GetLastError();
    // Nobody reads the pipe any more: the process ends, as in writeAll.
    if (err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE) {
      ::TerminateProcess(::GetCurrentProcess(), win::kBrokenPipeExitCode);
    }
    // A handle not open for writing fails as a closed descriptor does.
    errno = err == ERROR_ACCESS_DENIED ? EBADF : win::errnoOf(err);
    return -1;
  }
  return static_cast<ssize_t>(n);
}

// Anonymous pipes on Windows always block: a write never asks to wait.
bool waitWritable(int) { return true; }

bool isTerminal(int fd) { return ::_isatty(fd) != 0; }

}  // namespace engine::os
