// SPDX-License-Identifier: MIT
// Facts about the running process, read once at start-up and passed down.
#pragma once

#include <sys/types.h>

#include <string>

#include "status.h"

namespace engine::os {

struct ProcessFacts {
  uid_t realUid = 0;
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

// Restores the default action of the broken-pipe signal and unblocks it, so a
// write to a closed pipe ends the process whatever the parent left behind.
void resetBrokenPipeSignal();

}  // namespace engine::os
