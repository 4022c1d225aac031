// SPDX-License-Identifier: MIT
#include "ctl/cli.h"

#include <gtest/gtest.h>

namespace engine::ctl {
namespace {

std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size());
  for (std::string& w : words) argv.push_back(w.data());
  return argv;
}

// An option a command takes but its help leaves out is one nobody finds.
TEST(CommandHelpTest, NamesEveryOptionOfItsCommand) {
  for (std::string_view command : commandNames()) {
    const std::string help = commandHelp(command);
    ASSERT_FALSE(help.empty()) << command;
    for (std::string_view option : commandOptions(command)) {
      EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos)
          << command << " " << option << "\n" << help;
    }
  }
  EXPECT_EQ(commandHelp("nothing"), "");
}

TEST(ParseCtlArgsTest, IdsAreCheckedAndOriginsReduced) {
  std::vector<std::string> words = {"vaultquillctl", "register", "--browser", "brave", "-c",
                                    "chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "-m",
                                    "me@example.org", "--replace-ids"};
  std::vector<char*> argv = argvOf(words);
  CtlArgs args;
  std::string out, diag;
  EXPECT_EQ(parseCtlArgs(argv, &args, &out, &diag), std::nullopt) << diag;
  EXPECT_EQ(args.chromeIds, std::vector<std::string>{"abcdefghijklmnopabcdefghijklmnop"});
  EXPECT_EQ(args.firefoxIds, std::vector<std::string>{"me@example.org"});
  EXPECT_TRUE(args.replaceIds);

  words = {"vaultquillctl", "doctor", "--extension", "me@example.org"};
  argv = argvOf(words);
  CtlArgs doctor;
  EXPECT_EQ(parseCtlArgs(argv, &doctor, &out, &diag), std::nullopt) << diag;
  ASSERT_TRUE(doctor.extension.has_value());
  EXPECT_EQ(doctor.extension->kind, BrowserKind::kFirefox);
}

}  // namespace
}  // namespace engine::ctl
