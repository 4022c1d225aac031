// SPDX-License-Identifier: MIT
#include "ctl/round_trip_report.h"

#include <cstdio>
#include <string>

#include "ctl/outcome.h"
#include "logger.h"

namespace engine::ctl {
namespace {

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", s);
  return buf;
}

}  // namespace

void reportRoundTrip(const os::HostExit& result, int timeoutSeconds, const std::string& replay,
                     ScopeReport* r) {
  const Reading reading = readOutcome(result);
  if (reading.outcome == Outcome::kReply && reading.body == "null") {
    r->roundTrip = "round trip: GetCredentials replied null in " + seconds(result.seconds);
    return;
  }
  std::string what;
  Stage stage = Stage::kReply;
  switch (reading.outcome) {
    case Outcome::kReply:
      what = "the round trip replied " + std::to_string(reading.bodyBytes) +
             " bytes where null was expected: is this the Vaultquill engine?";
      stage = Stage::kNone;
      break;
    case Outcome::kTimedOut:
      what = "the engine gave no reply within " + std::to_string(timeoutSeconds) + " s";
      break;
    case Outcome::kNoReply:
      what = "the engine ended without a reply (" + exitText(result) + ")";
      break;
    case Outcome::kTooLarge:
    case Outcome::kNotJson:
      what = "the engine's reply is not one the browsers accept";
      break;
  }
  // The engine's last log line says why, without its colour codes: it ends
  // a sentence of doctor's own (and a JSON text).
  std::string log = logger::plainLines(result.err);
  while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
  if (!log.empty()) {
    const size_t nl = log.rfind('\n');
    what += result.errDropped > 0 ? "; the last log line kept (of a log over " +
                                        std::to_string(result.err.size() + result.errDropped) + " bytes): "
                                  : "; its last log line: ";
    what += log.substr(nl == std::string::npos ? 0 : nl + 1);
  }
  r->findings.push_back({Severity::kFail, stage, what, "see its full log with: " + replay});
}

}  // namespace engine::ctl
