// SPDX-License-Identifier: MIT
// The platform's part of holding a checked object open and running it
// (checked_exec_linux.cc, checked_exec_macos.cc), used by replaceable_posix.cc
// and host_run_posix.cc only.
#pragma once

namespace engine::os::checked {

// open flags for a folder walked through, and for the object at the end of a
// walk, opened only to look at it and to run it.
int folderFlags();
int fileFlags();

// Runs the file held open as fd (path names the same file) with argv and the
// environment envp. Meant for a child between fork and exec: only
// async-signal-safe calls. Returns only on failure, with errno set.
void execFile(int fd, const char* path, char* const argv[], char* const envp[]);

}  // namespace engine::os::checked
