// SPDX-License-Identifier: MIT
// The engine started as the askpass program ssh-keygen runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "askpass.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

// The engine answers as askpass program only when started with the variable
// it sets for ssh-keygen, and only to a single prompt argument.
TEST(AskpassStepTest, AnswersOnlyAsAskpass) {
  const std::string value = askpass::encode(std::string(askpass::kTokenBytes, 'T'), "s3cret");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> value;
    std::string out;
    int exitCode;
  };
  const Case kCases[] = {
      {{"Enter passphrase: "}, value, "s3cret\n", 0},
      {{"Enter same passphrase again: "}, value, "s3cret\n", 0},
      {{}, value, "", 1},
      {{"prompt", "more"}, value, "", 1},
      {{"-V"}, "s3cret", "", 1},  // not the engine's form: nothing
      {{"prompt"}, "", "", 1},
  };
  for (const Case& c : kCases) {
    RunOptions o;
    o.args = c.args;
    o.stdinBytes = frame(R"({"cmd":"GetPaths"})");  // never read in this role
    o.env = {{std::string(askpass::kVariable), c.value}};
    RunResult r = runEngine(o);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

}  // namespace
}  // namespace engine::test
