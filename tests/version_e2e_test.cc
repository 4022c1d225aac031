// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <regex>

#include "engine_runner.h"

namespace engine::test {

TEST(VersionTest, PrintsOneLineAndReadsNothing) {
  RunOptions o;
  o.args = {"-V"};
  o.stdinBytes = frame(R"({"cmd":"GetPaths"})");
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("Vaultquill ENGINE , Version 1\\.2\\.0, Build [0-9a-f]{7}\n")))
      << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace engine::test
