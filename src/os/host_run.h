// SPDX-License-Identifier: MIT
// Running a native messaging host the way a browser does: a given program in
// a given working folder, one message on its standard input, both of its
// output streams kept apart, and a time limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "status.h"

namespace engine::os {

struct HostRun {
  std::string program;            // a path; run directly, never looked up on PATH
  std::vector<std::string> args;  // after argv[0] (which is the program path)
  std::string cwd;                // the child's working folder; "" keeps ours
  std::string input;              // written to its stdin, which is then closed
  int timeoutMs = 10000;          // the child is killed after this long
  size_t maxOutput = size_t{256} << 20;  // more stdout than this: killed
};

struct HostExit {
  std::string out;   // stdout bytes
  std::string err;   // stderr bytes
  int exitCode = -1;
  int signal = 0;    // non-zero when a signal ended it
  bool timedOut = false;
  bool outputCapped = false;  // killed for writing more than maxOutput
  double seconds = 0;         // from start to end
};

// Starts run.program and collects what it does. A failure to start at all
// (missing, not executable, a bad working folder) is a failure Status naming
// the cause; everything the child itself does lands in *result.
Status runHost(const HostRun& run, HostExit* result);

// Reads fd to its end (retrying EINTR).
Status readAll(int fd, std::string* data);

// Ignores the broken-pipe signal in this process, so that writing to a child
// that has gone away is an error value instead of the end of the process.
void ignoreBrokenPipeSignal();

}  // namespace engine::os
