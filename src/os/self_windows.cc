// SPDX-License-Identifier: MIT
#include <windows.h>
// After <windows.h>, which they need:
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/self.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

// True when the process runs with an administrator's full rights: what
// it writes then is for every user, as root's is elsewhere.
bool elevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION e = {};
  DWORD n = 0;
  const bool yes = ::GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
  ::CloseHandle(token);
  return yes;
}

// A crash ends the process at once, before the system's error reporting is
// called: no error box waiting for a click, no report and no memory dump
// that could carry the secrets it holds away.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS*) {
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A standard descriptor with no open handle behind it is given the null
// device, so no file opened later can take its number.
void fillClosed(int fd, int access) {
  if (::_get_osfhandle(fd) >= 0) return;
  const int got = ::_wopen(L"NUL", access | _O_BINARY);
  if (got < 0 || got == fd) return;
  ::_dup2(got, fd);
  ::_close(got);
}

}  // namespace

ProcessFacts readProcessFacts(const char* argv0) {
  ProcessFacts facts;
  // Windows has no user ids: 0 stands for an elevated process (its
  // registrations are for every user), any other value for a user's own.
  facts.realUid = elevated() ? 0 : 1;
  (void)win::variable(L"USERPROFILE", &facts.home);
  std::wstring cwd(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    if (n == 0) {
      facts.cwdStatus = Status::fromErrno("getwd", win::errnoOf(::GetLastError()));
      break;
    }
    if (n < cwd.size()) {
      cwd.resize(n);
      facts.cwd = win::narrow(cwd);
      break;
    }
    cwd.resize(n);
  }
  facts.exePath = executablePath(argv0);
  return facts;
}

std::string executablePath(const char*) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return win::narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

void disableCoreDumps() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(endOnCrash);
  // A failure that ends the process without calling the filter (a fail-fast
  // exit) still reaches the system's error reporting: its report then
  // carries no heap, where the secrets are. Set for this process only; the
  // call is looked up, and a system without it has nothing to set.
  using SetFlags = HRESULT(WINAPI*)(DWORD);
  constexpr DWORD kNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
  if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"); kernel != nullptr) {
    if (auto set = reinterpret_cast<SetFlags>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "WerSetFlags")))) {
      (void)set(kNoHeap);
    }
  }
}

void prepareProcess() {
  disableCoreDumps();
  fillClosed(0, _O_WRONLY);
  fillClosed(1, _O_RDONLY);
  fillClosed(2, _O_RDONLY);
  // The framing is binary: no "\r\n" for "\n", no end at a 0x1A byte.
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  // The standard handles this process holds are never handed on to a child
  // by inheritance (children get exactly the handles they are given).
  for (DWORD id : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = ::GetStdHandle(id);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
}

}  // namespace engine::os
