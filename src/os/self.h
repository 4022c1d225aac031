// SPDX-License-Identifier: MIT
// Facts about the running process, read once at start-up and passed down.
#pragma once

#include <string>

#include "os/user_id.h"
#include "status.h"

namespace engine::os {

struct ProcessFacts {
  UserId realUid = 0;
  std::string home;          // $HOME, empty when unset
  std::string exePath;       // as the system reports it (may be relative on macOS)
  std::string cwd;           // working folder at start-up
  Status cwdStatus;          // why cwd could not be determined, if it could not
};

// Reads the facts of this process. argv0 is the program name as invoked.
ProcessFacts readProcessFacts(const char* argv0);

// The path of the running executable as the system reports it ("" if unknown).
std::string executablePath(const char* argv0);

}  // namespace engine::os

namespace engine::os {

// The first step of every start, before anything is read. The process state a
// parent leaves behind is made the one the engine relies on:
//  - no core file is ever written, and (where the system allows) other
//    processes of the same user cannot read the engine's memory: a crash or a
//    debugger must not carry the secrets it holds away;
//  - descriptors 0, 1 and 2 that are closed are filled with the null device,
//    0 opened for writing only and 1 and 2 for reading only, so reading or
//    writing them still fails as on a closed descriptor, while no file the
//    engine opens later can take one of their numbers;
//  - SIGPIPE and SIGCHLD take their default actions, SIGTTIN and SIGTTOU are
//    ignored (reading or writing a terminal from a background process group
//    fails instead of stopping the engine), and no signal is blocked.
void prepareProcess();

// The part of prepareProcess that vaultquillctl makes too: descriptors 0, 1
// and 2 filled as above, SIGPIPE and SIGCHLD at their default actions, no
// signal blocked. (Its children then get pipes at 0 to 2, and waitpid sees
// them end.)
void resetStandardState();

// Sets the core file size limit to 0 and, on Linux, marks the process
// non-dumpable (self_linux.cc, self_macos.cc).
void disableCoreDumps();

}  // namespace engine::os
