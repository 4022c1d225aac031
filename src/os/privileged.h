// SPDX-License-Identifier: MIT
// The privileged context: a process that acts with root's rights (on Windows:
// elevated, an administrator's) decides so once, at start-up, and from then
// on every program it starts gets a fixed environment: HOME (Windows: the
// user's profile folder) and the system's own PATH, nothing else its caller
// set. A caller's PATH, IFS, LD_* or askpass variable must not choose what a
// root process or its children run. os::runHost and os::runChild (and, in the
// engine, whatever they start in turn) take their environment from here.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace engine::os {

// Enters the privileged context for good; home is the HOME the process acts
// on (already checked by whatever uses its folders). Called once, at
// start-up, before any program is started.
void enterPrivilegedContext(const std::string& home);

// True once enterPrivilegedContext was called.
bool inPrivilegedContext();

// The fixed environment of a program started in the privileged context, as
// "NAME=value" entries; empty outside it.
const std::vector<std::string>& privilegedEnvironment();

// The value of PATH that programs are looked up in: the system's PATH in the
// privileged context, else this process's own; nullptr when unset.
const char* programSearchPath();

// Reads the entry name of the folder held open as folderFd (path names it),
// what a write into that folder would replace: in the privileged context
// only the regular file standing there itself, never through a link
// (readEntryAt); otherwise followed as any lookup is (readWholeFileAt).
Status readEntryForDecision(int folderFd, const std::string& name, const std::string& path,
                            std::string* text);

// The fixed environment for home on this system (privileged_posix.cc,
// privileged_windows.cc).
std::vector<std::string> fixedEnvironment(const std::string& home);

}  // namespace engine::os
