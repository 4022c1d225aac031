// SPDX-License-Identifier: MIT
#include "ctl/suggest.h"

#include <gtest/gtest.h>

namespace engine::ctl {
namespace {

TEST(NearestWordTest, Cases) {
  static constexpr std::string_view kCommands[] = {"call", "doctor", "register", "unregister",
                                                   "browsers", "help"};
  static constexpr std::string_view kOptions[] = {"--browser", "--engine", "-c", "-m", "--json",
                                                  "--system", "--timeout", "--as", "--id"};
  static constexpr std::string_view kTwins[] = {"--system", "--sync"};
  struct Case {
    std::string_view word;
    std::span<const std::string_view> candidates;
    std::string_view want;
  };
  const Case kCases[] = {
      {"doctr", kCommands, "doctor"},      // a letter left out
      {"doctorr", kCommands, "doctor"},    // one too many
      {"regsiter", kCommands, "register"}, // two swapped
      {"cal", kCommands, "call"},
      {"unreg", kCommands, "unregister"},  // a beginning only one has
      {"browser", kCommands, "browsers"},
      {"frobnicate", kCommands, ""},
      {"re", kCommands, "register"},
      {"--sy", kTwins, ""},                // a beginning both have
      {"--jsno", kOptions, "--json"},
      {"--brwoser", kOptions, "--browser"},
      {"--c", kOptions, "-c"},             // dashes count for nothing
      {"-x", kOptions, ""},                // one letter: no edit allowed
      {"--ad", kOptions, ""},              // --as and --id: too short to guess
      {"--", kOptions, ""},
      {"--time", kOptions, "--timeout"},
      {"--ass", kOptions, "--as"},         // one too many for a short one
      {"--ids", kOptions, "--id"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(nearestWord(c.word, c.candidates), c.want) << c.word;
  }
}

}  // namespace
}  // namespace engine::ctl
