// SPDX-License-Identifier: MIT
#include "ctl/outcome.h"

#include <gtest/gtest.h>

#include "reply.h"

namespace engine::ctl {
namespace {

os::HostExit withOut(std::string out, bool timedOut = false) {
  os::HostExit r;
  r.out = std::move(out);
  r.exitCode = 0;
  r.timedOut = timedOut;
  return r;
}

std::string framed(std::string_view body) {
  std::string out;
  appendFrame(&out, body);
  return out;
}

TEST(ReadOutcomeTest, Cases) {
  struct Case {
    std::string out;
    bool timedOut;
    Outcome want;
  };
  const Case kCases[] = {
      {framed("null"), false, Outcome::kReply},
      {"", false, Outcome::kNoReply},
      {framed("null").substr(0, 6), false, Outcome::kNoReply},  // a cut frame
      {"", true, Outcome::kTimedOut},
      {framed("{nope"), false, Outcome::kNotJson},
      {framed("\"" + std::string(kBrowserMessageLimit - 2, 'a') + "\""), false, Outcome::kReply},
      {framed("\"" + std::string(kBrowserMessageLimit - 1, 'a') + "\""), false, Outcome::kTooLarge},
  };
  for (const Case& c : kCases) {
    const os::HostExit run = withOut(c.out, c.timedOut);
    EXPECT_EQ(readOutcome(run).outcome, c.want) << c.out.size();
  }
  const os::HostExit twice = withOut(framed("null") + framed("null"));
  EXPECT_EQ(readOutcome(twice).extraBytes, 8u);
}

TEST(BrowserLineTest, NamesWhatEachBrowserShows) {
  Reading r;
  r.outcome = Outcome::kNoReply;
  EXPECT_NE(browserLine(r).find("\"Native host has exited.\""), std::string::npos);
  r.outcome = Outcome::kTooLarge;
  r.bodyBytes = 2000000;
  EXPECT_NE(browserLine(r).find("2000000 bytes, over the 1 MiB"), std::string::npos);
}

}  // namespace
}  // namespace engine::ctl
