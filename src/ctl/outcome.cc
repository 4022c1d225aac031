// SPDX-License-Identifier: MIT
#include "ctl/outcome.h"

#include "json.h"
#include "os/process.h"
#include "reply.h"

namespace engine::ctl {

Reading readOutcome(const os::HostExit& run) {
  Reading r;
  std::string_view body;
  size_t used = 0;
  if (!takeFrame(run.out, &body, &used)) {
    if (run.outDropped > 0 && run.out.size() >= 4) {
      // Only a head of an output over the limit was kept: the frame's length
      // field still tells how large a reply it announced.
      size_t announced = 0;
      for (int i = 3; i >= 0; --i) {
        announced = announced << 8 | static_cast<unsigned char>(run.out[i]);
      }
      if (announced > kBrowserMessageLimit) {
        r.outcome = Outcome::kTooLarge;
        r.body = std::string_view(run.out).substr(4);
        r.bodyBytes = announced;
        return r;
      }
    }
    r.outcome = run.timedOut ? Outcome::kTimedOut : Outcome::kNoReply;
    return r;
  }
  r.body = body;
  r.bodyBytes = body.size();
  r.extraBytes = run.out.size() - used;
  if (body.size() > kBrowserMessageLimit) {
    r.outcome = Outcome::kTooLarge;
  } else if (!json::isValidJson(body)) {
    r.outcome = Outcome::kNotJson;
  } else {
    r.outcome = Outcome::kReply;
  }
  return r;
}

std::string_view chromiumReport(Outcome outcome) {
  switch (outcome) {
    case Outcome::kReply: return "";
    case Outcome::kNoReply: return "Native host has exited.";
    case Outcome::kTooLarge:
    case Outcome::kNotJson: return "Error when communicating with the native messaging host.";
    case Outcome::kTimedOut: return "(nothing yet: the call waits until the host ends)";
  }
  return "";
}

std::string_view firefoxReport(Outcome outcome) {
  switch (outcome) {
    case Outcome::kReply: return "";
    case Outcome::kNoReply:
    case Outcome::kTooLarge:
    case Outcome::kNotJson: return "An unexpected error occurred";
    case Outcome::kTimedOut: return "(nothing yet: the call waits until the host ends)";
  }
  return "";
}

std::string browserLine(const Reading& reading, const std::string& browser) {
  switch (reading.outcome) {
    case Outcome::kReply:
      if (!browser.empty()) return "browsers: " + browser + " passes this reply to the extension";
      return "browsers: Chromium and Firefox pass this reply to the extension";
    case Outcome::kNoReply:
      return "browsers: no reply; Chromium reports \"Native host has exited.\", Firefox \"An "
             "unexpected error occurred\"";
    case Outcome::kTooLarge:
      return "browsers: the reply is " + std::to_string(reading.bodyBytes) +
             " bytes, over the 1 MiB (1048576 bytes) both accept: dropped by both; Chromium "
             "reports \"Error when communicating with the native messaging host.\", Firefox "
             "\"An unexpected error occurred\"";
    case Outcome::kNotJson:
      return "browsers: the reply is not JSON: dropped; Chromium reports \"Error when "
             "communicating with the native messaging host.\", Firefox \"An unexpected error "
             "occurred\"";
    case Outcome::kTimedOut:
      return "browsers: no reply yet; the extension's call would still be waiting";
  }
  return "";
}

std::string exitText(const os::HostExit& run) {
  if (run.timedOut) return "no end within the time limit (killed)";
  if (run.outputCapped) return "killed after too much output";
  if (run.signal != 0) return "ended by signal " + os::signalText(run.signal);
  return "exit status " + std::to_string(run.exitCode);
}

}  // namespace engine::ctl
