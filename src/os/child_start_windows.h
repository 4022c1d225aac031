// SPDX-License-Identifier: MIT
// Starting a child process on Windows, the one way both the host runner
// (host_run_windows.cc) and the engine's own children (process_windows.cc)
// do it: only the three standard handles inherited, whatever else is
// inheritable, and the child in a job object from its first instruction, so
// that it and whatever it starts end together when the job is let go of.
#pragma once

#include <windows.h>

#include <string>

#include "os/win32_windows.h"

namespace engine::os::win {

// A started child: its process and the job that holds it (closing the job
// ends them all).
struct StartedChild {
  Handle process;
  Handle job;
};

// Where starting failed: step names the call ("CreateProcess" for the
// attribute list, "CreateJobObject"), or is nullptr when CreateProcessW
// itself failed; error is the system's error code.
struct StartFailure {
  const char* step = nullptr;
  DWORD error = 0;
};

// Starts app with the command line line (which CreateProcessW may change),
// std[0..2] as its standard input, output and error and the only handles it
// inherits, environment as its UTF-16 environment block (nullptr: this
// process's own) and cwd as its working folder (nullptr: this process's
// own). flags is added to CREATE_SUSPENDED, EXTENDED_STARTUPINFO_PRESENT and
// CREATE_UNICODE_ENVIRONMENT. False with *failure filled when it did not
// start.
bool startChild(const std::wstring& app, std::wstring* line, const HANDLE (&std)[3], DWORD flags,
                wchar_t* environment, const wchar_t* cwd, StartedChild* child,
                StartFailure* failure);

}  // namespace engine::os::win
