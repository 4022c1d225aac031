// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "build_info.h"
#include "engine_runner.h"

namespace engine::test {

TEST(VersionTest, PrintsOneLineAndReadsNothing) {
  RunOptions o;
  o.args = {"-V"};
  o.stdinBytes = frame(R"({"cmd":"GetPaths"})");
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0);
  const std::string prefix =
      "Vaultquill ENGINE , Version " + std::string(build_info::kPrgVers) + ", Build ";
  ASSERT_EQ(r.out.compare(0, prefix.size(), prefix), 0) << r.out;
  EXPECT_TRUE(std::regex_match(r.out.substr(prefix.size()), std::regex("[0-9a-f]{7}\n"))) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace engine::test
