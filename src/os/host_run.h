// SPDX-License-Identifier: MIT
// Running a native messaging host the way a browser does: a given program in
// a given working folder, one message on its standard input, both of its
// output streams kept apart, and a time limit for the whole run. The host is
// treated as hostile: it and whatever it starts form a process group of their
// own, killed as one at the time limit, and what is kept of its output is
// bounded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "status.h"

namespace engine::os {

struct HostRun {
  std::string program;            // a path; run directly, never looked up on PATH
  int programFd = -1;             // >= 0: run this open file (one that was checked), which
                                  // program names, instead of what the path names now
                                  // (Windows: program, pinned, must be that very file)
  bool namedByCaller = false;     // the person running us named program themselves: in the
                                  // privileged context (os/privileged.h) it may run
                                  // unchecked; anything else runs only from programFd
  std::vector<std::string> args;  // after argv[0] (which is the program path)
  std::string cwd;                // the child's working folder; "" keeps ours
  int cwdFd = -1;                 // >= 0: the working folder as an open folder, instead of cwd
  std::string input;              // written to its stdin, which is then closed
  int timeoutMs = 10000;          // the child's group is killed after this long
  size_t maxOutput = size_t{256} << 20;  // more stdout than this: killed
  bool keepOutputHead = false;  // true: stdout past maxOutput is read and only counted
  size_t maxLog = size_t{256} << 10;     // stderr kept; the rest is read and only counted
};

struct HostExit {
  std::string out;   // stdout bytes
  std::string err;   // the first maxLog bytes of stderr
  size_t errDropped = 0;  // stderr bytes read after those and dropped
  size_t outDropped = 0;  // with keepOutputHead, stdout bytes read past maxOutput
  int exitCode = -1;
  int signal = 0;    // non-zero when a signal ended it
  bool timedOut = false;      // the time limit came first: its group was killed
  bool outputCapped = false;  // killed for writing more than maxOutput
  double seconds = 0;         // from start to end
};

// In the privileged context only an absolute program runs, with the fixed
// environment, and only from programFd unless namedByCaller. Elsewhere the
// child gets this process's environment.
// Starts run.program in a new process group and collects what it does until
// it has ended and closed both output streams, or until the time limit: then
// reading stops and the whole group is killed. A failure to start at all
// (missing, not executable, a bad working folder) is a failure Status naming
// the cause; everything the child itself does lands in *result.
Status runHost(const HostRun& run, HostExit* result);

// Reads fd to its end (retrying EINTR); more than maxBytes fail with EFBIG
// ("file too large").
Status readAll(int fd, std::string* data, size_t maxBytes);

// Ignores the broken-pipe signal in this process, so that writing to a child
// that has gone away is an error value instead of the end of the process.
void ignoreBrokenPipeSignal();

}  // namespace engine::os
