// SPDX-License-Identifier: MIT
// Helpers shared by the Windows files of this folder only: UTF-8 inside the
// engine, UTF-16 at the system's calls, and the system's error codes turned
// into the errno values every Status carries.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace engine::os::win {

// The exit status of a process ended by writing to a pipe nobody reads any
// more: the system's own code for a broken pipe.
inline constexpr UINT kBrokenPipeExitCode = 0xC000014B;

// An owned handle, closed when it goes; either of the system's two
// "no handle" values counts as none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    reset(o.release());
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = nullptr) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_ = nullptr;
};

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The value of an environment variable in UTF-8; false when it is unset.
bool variable(const wchar_t* name, std::string* value);

// The errno value closest to a system error code (GetLastError()).
int errnoOf(DWORD error);

// The system handle behind a C run-time descriptor (INVALID_HANDLE_VALUE
// when fd is not open), and a new descriptor owning handle (-1 on failure,
// and the handle is closed).
HANDLE handleOf(int fd);
int descriptorOf(HANDLE handle, int flags);

// True when name (one path part) is a name the system maps to a device in
// every folder: CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with the superscript
// digits), CONIN$, CONOUT$, with or without an extension and trailing dots or
// spaces, in any case.
bool isDeviceName(std::wstring_view name);

// True when opening path by name could reach a device instead of a file: a
// device namespace path (\\.\ or \\?\, with either slash) or a path with a
// part that is a device name.
bool mayNameDevice(std::wstring_view path);

// Appends arg to a command line, after a space unless it is the first,
// quoted so that the C run-time's command-line parser reads it back as it is.
void appendQuoted(std::wstring* line, const std::wstring& arg);

}  // namespace engine::os::win
