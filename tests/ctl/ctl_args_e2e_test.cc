// SPDX-License-Identifier: MIT
// vaultquillctl's arguments as a person types them: extension ids checked
// before anything is written, a help of its own for each command, the
// nearest command or option offered on a typo, and a request that is not
// JSON shown where it goes wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_runner.h"

namespace engine::test {
namespace {

RunResult ctl(std::vector<std::string> args, const std::string& home) {
  RunOptions o;
  o.program = CTL_PATH;
  o.args = std::move(args);
  o.env["HOME"] = home;
  return runEngine(o);
}

TEST(CtlArgsTest, RegisterRefusesABadIdAndWritesNothing) {
  struct Case {
    std::vector<std::string> ids;
    std::string message;
  };
  const Case kCases[] = {
      {{"-c", "notanid"},
       "vaultquillctl: -c 'notanid' is not a Chrome extension id: it has 7 characters; an id "
       "has 32, each a letter from a to p"},
      {{"-c", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"}, "only the lower-case letters a to p"},
      {{"-c", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}, "with a slash at the end"},
      {{"-c", "me@example.org"}, "(it is a Firefox id: give it with -m)"},
      // One bad id among good ones is enough.
      {{"-c", "abcdefghijklmnopabcdefghijklmnop", "-m", "notanid"},
       "-m 'notanid' is not a Firefox extension id: it is neither of the form name@domain nor "
       "a {GUID}"},
      {{"-m", "me@"}, "nothing follows its '@'"},
      {{"-m", "{12345678-1234}"}, "a GUID id is {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"},
  };
  for (const char* browser : {"chromium", "firefox"}) {
    for (const Case& c : kCases) {
      TempDir home;
      std::vector<std::string> args = {"register", "--browser", browser, "--engine", ENGINE_PATH};
      args.insert(args.end(), c.ids.begin(), c.ids.end());
      RunResult r = ctl(args, home.path());
      EXPECT_EQ(r.exitCode, 2) << c.message;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(std::filesystem::is_empty(home.path())) << browser << ": " << c.message;
    }
  }

  // The forms the browsers accept: an origin is written as the one origin.
  TempDir home;
  RunResult chrome = ctl({"register", "--browser", "chromium", "--engine", ENGINE_PATH, "-c",
                          "chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "--print"},
                         home.path());
  EXPECT_EQ(chrome.exitCode, 0) << chrome.err;
  EXPECT_NE(chrome.out.find("\"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\n  ]"),
            std::string::npos)
      << chrome.out;
  RunResult firefox =
      ctl({"register", "--browser", "firefox", "--engine", ENGINE_PATH, "-m",
           "{daf44bf7-a45e-4450-979c-91cf07434c3d}", "-m", "@addon-example", "--print"},
          home.path());
  EXPECT_EQ(firefox.exitCode, 0) << firefox.err;
  EXPECT_NE(firefox.out.find("\"{daf44bf7-a45e-4450-979c-91cf07434c3d}\",\n    \"@addon-example\""),
            std::string::npos)
      << firefox.out;
}

TEST(CtlArgsTest, EachCommandHasItsOwnHelp) {
  TempDir home;
  const RunResult whole = ctl({"--help"}, home.path());
  for (const char* command : {"call", "doctor", "register", "unregister", "browsers", "check-folder"}) {
    const RunResult help = ctl({command, "--help"}, home.path());
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_EQ(help.out.rfind("Usage: vaultquillctl " + std::string(command), 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Example: vaultquillctl " + std::string(command)), std::string::npos)
        << help.out;
    EXPECT_NE(help.out, whole.out) << command;
    EXPECT_EQ(ctl({"help", command}, home.path()).out, help.out) << command;
  }
  const RunResult doctor = ctl({"doctor", "-h"}, home.path());
  for (const char* option : {"--browser NAME", "--extension ID", "--json", "--timeout S"}) {
    EXPECT_NE(doctor.out.find(option), std::string::npos) << option << "\n" << doctor.out;
  }
  EXPECT_EQ(doctor.out.find("--engine"), std::string::npos) << doctor.out;
}

TEST(CtlArgsTest, TyposGetTheNearestCommandOrOption) {
  TempDir home;
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string tryHelp;
  };
  const Case kCases[] = {
      {{"doctr"}, "unknown command 'doctr'; did you mean 'doctor'?", "vaultquillctl --help"},
      {{"regsiter", "--browser", "brave"}, "did you mean 'register'?", "vaultquillctl --help"},
      {{"doctor", "--jsno"}, "unknown option '--jsno' for doctor; did you mean '--json'?",
       "vaultquillctl doctor --help"},
      {{"register", "--browser", "brave", "--sytem"}, "did you mean '--system'?",
       "vaultquillctl register --help"},
      {{"doctor", "json"}, "doctor takes no argument 'json'; did you mean '--json'?",
       "vaultquillctl doctor --help"},
      {{"doctor", "--system"}, "unknown option '--system' for doctor (it goes with register, "
                               "unregister)", "vaultquillctl doctor --help"},
      {{"help", "doctr"}, "no help for 'doctr': there is no such command; did you mean 'doctor'?",
       "vaultquillctl --help"},
      {{"doctor", "--browser", "chromim"},
       "unknown browser 'chromim'; did you mean 'chromium'? ('vaultquillctl browsers' lists "
       "them)\n",
       "vaultquillctl --help"},
      // A beginning of several names' words: the shortest name of each.
      {{"doctor", "--browser", "chrom"},
       "unknown browser 'chrom'; did you mean 'google-chrome' or 'chromium'?",
       "vaultquillctl --help"},
      // An option one letter too long for its two.
      {{"call", "--ass", "chromium"}, "unknown option '--ass' for call; did you mean '--as'?",
       "vaultquillctl call --help"},
      {{"call", "--as", "chromm"}, "not 'chromm'; did you mean 'chrome'?",
       "vaultquillctl call --help"},

      // Nothing near: no guess.
      {{"frobnicate"}, "unknown command 'frobnicate'\n", "vaultquillctl --help"},
  };
  for (const Case& c : kCases) {
    RunResult r = ctl(c.args, home.path());
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Try '" + c.tryHelp + "'."), std::string::npos) << r.err;
  }
}

TEST(CtlArgsTest, CallSaysWhereTheRequestIsNotJson) {
  TempDir home;
  struct Case {
    std::string request;
    std::string line;  // "" when the request is JSON
  };
  const Case kCases[] = {
      {"not json",
       "the request is not valid JSON: line 1, column 2 (byte offset 1): invalid character in "
       "literal null; it was sent as given\n"},
      {"{\"cmd\": \"GetPaths\",\n \"url\": x}",
       "the request is not valid JSON: line 2, column 9 (byte offset 28): invalid character "
       "looking for beginning of value;"},
      {"{\"cmd\":\"NoSuchCommand\"}", ""},
  };
  for (const Case& c : kCases) {
    RunResult r = ctl({"call", "--engine", ENGINE_PATH, c.request}, home.path());
    EXPECT_EQ(r.exitCode, 1) << c.request;  // the engine ends without a reply either way
    if (c.line.empty()) {
      EXPECT_EQ(r.out.find("not valid JSON"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("request: " + std::to_string(c.request.size()) + " bytes\n" + c.line),
                std::string::npos)
          << r.out;
    }
  }
}

}  // namespace
}  // namespace engine::test
