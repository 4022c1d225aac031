// SPDX-License-Identifier: MIT
// What doctor advises and what following it does: a hint that writes a
// manifest again keeps the user's own extension ids, and --extension checks
// that each manifest allows an extension. Everything runs as an unprivileged
// user (as root, the unprivileged account; otherwise this user) in a private
// mount namespace whose system-wide browser folders (and Snap and Flatpak
// folders) are empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "ctl/doctor_user_setup.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

TEST(DoctorAdviceTest, FollowingTheHintKeepsTheUsersOwnIds) {
  if (!usable()) GTEST_SKIP() << kNeedsNamespaces;
  UserSetup u;
  ASSERT_EQ(u.run({u.engine(), "-i", "-c", kOwnId, "-m", "me@example.org"}).exitCode, 0);
  std::ofstream(u.chromium()) << "{\"name\": \"x\",,}";

  // Broken beyond reading: the ids come from the engine's other manifests.
  RunResult broken = u.ctlRun({"doctor", "--browser", "chromium"});
  EXPECT_EQ(broken.exitCode, 1) << broken.out;
  const std::string before = doctorBlock(broken.out, "Chromium, per user");
  EXPECT_NE(before.find("hint: vaultquillctl register --browser chromium -c " + kOwnId + "\n"),
            std::string::npos)
      << before;

  std::vector<std::string> hint = hintCommand(before);
  ASSERT_FALSE(hint.empty()) << before;
  RunResult followed = u.ctlRun(hint);
  ASSERT_EQ(followed.exitCode, 0) << followed.err;
  RunResult after = u.ctlRun({"doctor", "--browser", "chromium", "--extension", kOwnId});
  EXPECT_EQ(after.exitCode, 0) << after.out;
  const std::string healthy = doctorBlock(after.out, "Chromium, per user");
  EXPECT_EQ(healthy.substr(0, 4), "OK  ") << after.out;
  EXPECT_NE(healthy.find("allows the built-in extensions and " + kOwnId), std::string::npos)
      << healthy;
  EXPECT_NE(healthy.find("allows the extension " + kOwnId), std::string::npos) << healthy;

  // register alone keeps what the manifest allowed, and says so; only
  // --replace-ids drops it.
  RunResult again = u.ctlRun({"register", "--browser", "chromium", "-c", kOtherId});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("keeping the extensions " + u.chromium() + " allowed: " + kOwnId),
            std::string::npos)
      << again.err;
  std::optional<std::string> kept = readFile(u.chromium());
  ASSERT_TRUE(kept.has_value());
  EXPECT_NE(kept->find("chrome-extension://" + kOwnId + "/\",\n    \"chrome-extension://" +
                       kOtherId + "/\"\n  ]"),
            std::string::npos)
      << *kept;
  ASSERT_EQ(u.ctlRun({"register", "--browser", "chromium", "--replace-ids"}).exitCode, 0);
  std::optional<std::string> replaced = readFile(u.chromium());
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->find(kOwnId), std::string::npos) << *replaced;

  // A manifest register cannot read: nothing is guessed, but the note names
  // the ids of the other manifests.
  std::ofstream(u.firefox()) << "[";
  RunResult unreadable = u.ctlRun({"register", "--browser", "firefox"});
  ASSERT_EQ(unreadable.exitCode, 0) << unreadable.err;
  EXPECT_NE(unreadable.err.find("the extensions " + u.firefox() + " allowed cannot be read"),
            std::string::npos)
      << unreadable.err;
}

// A manifest damaged beyond JSON still gives its own ids to the hint, read
// from its text, and following the hint keeps them.
TEST(DoctorAdviceTest, HintKeepsIdsReadFromADamagedManifest) {
  NEEDS_ROOT();  // hides the machine's own registrations in a mount namespace
  if (!usable()) GTEST_SKIP() << "needs unshare and an unprivileged account";
  UserSetup u;
  u.install("chromium");
  ASSERT_EQ(u.ctlRun({"register", "--browser", "chromium", "-c", kOtherId}).exitCode, 0);
  std::optional<std::string> text = readFile(u.chromium());
  ASSERT_TRUE(text.has_value());
  std::ofstream(u.chromium()) << text->substr(0, text->find("\"path\"")) << ",,"
                              << text->substr(text->find("\"path\""));
  RunResult broken = u.ctlRun({"doctor", "--browser", "chromium"});
  EXPECT_EQ(broken.exitCode, 1) << broken.out;
  const std::string block = doctorBlock(broken.out, "Chromium, per user");
  EXPECT_NE(block.find("the manifest is not a JSON object"), std::string::npos) << block;
  EXPECT_NE(block.find("hint: vaultquillctl register --browser chromium -c " + kOtherId + "\n"),
            std::string::npos)
      << block;
  ASSERT_EQ(u.ctlRun(hintCommand(block)).exitCode, 0);
  RunResult after = u.ctlRun({"doctor", "--browser", "chromium", "--extension", kOtherId});
  EXPECT_EQ(after.exitCode, 0) << after.out;
  EXPECT_NE(after.out.find("allows the extension " + kOtherId), std::string::npos) << after.out;
}

TEST(DoctorAdviceTest, ExtensionIsCheckedAgainstEachManifest) {
  if (!usable()) GTEST_SKIP() << kNeedsNamespaces;
  UserSetup u;
  ASSERT_EQ(u.run({u.engine(), "-i", "-c", kOwnId, "-m", "me@example.org"}).exitCode, 0);
  struct Case {
    std::string extension;
    std::string label;  // the block to look at
    int exitCode;
    std::vector<std::string> expect;
  };
  const std::string fixChromium =
      "hint: vaultquillctl register --browser chromium -c " + kOwnId + " -c " + kOtherId + "\n";
  const Case kCases[] = {
      {kOwnId, "Chromium, per user", 0, {"allows the extension " + kOwnId}},
      {"chrome-extension://" + kOwnId + "/", "Chromium, per user", 0, {"allows the extension "}},
      {kOtherId,
       "Chromium, per user",
       1,
       {"the manifest does not allow the extension " + kOtherId, fixChromium,
        "Chromium would report: \"Access to the specified native messaging host is "
        "forbidden.\""}},
      {"me@example.org", "Firefox, per user", 0, {"allows the extension me@example.org"}},
      {"other@example.org",
       "Firefox, per user",
       1,
       {"Firefox's Browser Console shows \"This extension does not have permission to use "
        "native manifest " +
            u.firefox() + "\"",
        "hint: vaultquillctl register --browser firefox -m me@example.org -m other@example.org",
        "Firefox would report: \"No such native application " + kHost + "\""}},
  };
  for (const Case& c : kCases) {
    const std::string browser = c.label.rfind("Chromium", 0) == 0 ? "chromium" : "firefox";
    RunResult r = u.ctlRun({"doctor", "--browser", browser, "--extension", c.extension});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.extension << "\n" << r.out << r.err;
    const std::string got = doctorBlock(r.out, c.label);
    for (const std::string& want : c.expect) {
      EXPECT_NE(got.find(want), std::string::npos) << c.extension << ": " << want << "\n" << got;
    }
  }
  // An id of neither form is a usage error that says why.
  RunResult bad = u.ctlRun({"doctor", "--extension", "notanid"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--extension 'notanid' is neither a Chrome extension id (it has 7 "
                         "characters"),
            std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace engine::test
