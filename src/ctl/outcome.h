// SPDX-License-Identifier: MIT
// What a browser makes of what a native messaging host did: the pure reading
// of one run, shared by call and doctor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/host_run.h"
#include "reply.h"

namespace engine::ctl {

enum class Outcome {
  kReply,     // one frame with a JSON body of at most the limit: passed on
  kNoReply,   // the host ended without writing a whole frame
  kTooLarge,  // the body is over the limit: dropped
  kNotJson,   // the body is not one JSON value
  kTimedOut,  // the host neither replied nor ended in time
};

struct Reading {
  Outcome outcome = Outcome::kNoReply;
  std::string_view body;  // the reply body, when a whole frame came (kTooLarge: its head)
  size_t bodyBytes = 0;   // kTooLarge: as its length field announced
  size_t extraBytes = 0;  // stdout bytes after the first frame
};

// Reads the outcome of one run; views in the result point into run.out.
Reading readOutcome(const os::HostExit& run);

// What each browser shows the extension for an outcome ("" for a reply it
// passes on).
std::string_view chromiumReport(Outcome outcome);
std::string_view firefoxReport(Outcome outcome);

// One line for a person: what the browsers would do.
// browser: the browser whose registration named the engine, whose verdict
// alone is then given on a reply; "" for both kinds of browser.
std::string browserLine(const Reading& reading, const std::string& browser = "");

// "exit status N", "killed by signal NAME" or "still running after N s".
std::string exitText(const os::HostExit& run);

}  // namespace engine::ctl
