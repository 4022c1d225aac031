// SPDX-License-Identifier: MIT
// Running a system program as a child process, with no shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace engine::os {

enum class ChildOutput { kCapture, kDiscard };
// What the child's stderr is: a pipe read and thrown away, or the null device.
enum class ChildErrors { kCollect, kNull };

// The most bytes of standard output kept from a child. More make the run a
// failure ("output too large"); the rest is still read and dropped, so the
// child is never stalled by a full pipe and ends on its own.
inline constexpr size_t kMaxChildOutputBytes = size_t{64} << 20;

struct ChildProgram {
  std::vector<std::string> argv;  // argv[0] is the program name, looked up on PATH
  ChildOutput output = ChildOutput::kDiscard;
  ChildErrors errors = ChildErrors::kCollect;
  // "NAME=value" entries for the child; nullopt: environment() below.
  std::optional<std::vector<std::string>> env;
};

struct ChildExit {
  std::string output;  // the child's stdout, when captured (kept on failure too)
  int exitCode = 0;    // meaningful when signal == 0
  int signal = 0;      // non-zero when a signal ended the child
};

// Runs child.argv: argv[0] is found in the folders of the engine's PATH (in
// the privileged context the system's PATH; with no PATH, or an empty one,
// nothing is found), then started directly, without
// a shell. The child inherits the working folder; its stdin is the null
// device, its stdout is captured (up to kMaxChildOutputBytes) or the null
// device, and its stderr is read and thrown away, or the null device. The
// pipes are drained together, and the child is waited for with no time limit.
// Only descriptors 0, 1 and 2 reach the child.
//
// Returns success only when the child exits with status 0. Failures carry
// the texts users see:
//   exec: "NAME": executable file not found in $PATH
//   exit status N
//   signal: NAME          (e.g. "signal: killed")
//   output too large      (more than kMaxChildOutputBytes on stdout)
//   the system's text     (e.g. "exec format error") when it cannot start
// *result is filled as far as the child got.
Status runChild(const ChildProgram& child, ChildExit* result);

// The full path of the program that name stands for, looked up in the
// folders of pathVar (the value of PATH; nullptr when unset). Only absolute
// folders are searched, and only regular files this process may execute
// count. Otherwise the not-found failure above. A name holding "/" is taken
// as it is.
Status lookPath(const std::string& name, const char* pathVar, std::string* path);

// The lower-case description of a signal ("killed", "terminated"), or
// "signal N" for one without a name.
std::string signalText(int signal);

// The environment a child gets, as "NAME=value" entries, in order: this
// process's own, or in the privileged context (os/privileged.h) the fixed one.
std::vector<std::string> environment();

}  // namespace engine::os
