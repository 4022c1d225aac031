// SPDX-License-Identifier: MIT
// doctor's verdicts: a browser that is not installed is neither OK nor FAIL,
// a missing manifest fails only for an installed browser, a system-wide
// manifest any user could replace fails and is not run, the manifest judged
// is the one the browser reads, and the round trip works with standard input
// closed. Everything runs as an unprivileged user (as root, the unprivileged
// account; otherwise this user) in a private mount namespace whose
// system-wide browser folders (and Snap and Flatpak folders) are empty or
// the test's.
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

TEST(DoctorAdviceTest, BrowserNotInstalledIsNeitherOkNorFail) {
  if (!usable()) GTEST_SKIP() << kNeedsNamespaces;
  UserSetup u;
  const std::string beta = "Google Chrome Beta, per user";
  // Nothing on PATH: Google Chrome Beta is not installed.
  ASSERT_EQ(u.ctlRun({"register", "--browser", "google-chrome-beta"}).exitCode, 0);
  RunResult waiting = u.ctlRun({"doctor"});
  EXPECT_EQ(doctorBlock(waiting.out, beta),
            "SKIP  " + beta + ": not installed; a manifest waits for it: " + u.home() +
                "/.config/google-chrome-beta/NativeMessagingHosts/" + kHost + ".json")
      << waiting.out;

  ASSERT_EQ(u.ctlRun({"unregister", "--browser", "google-chrome-beta"}).exitCode, 0);
  RunResult gone = u.ctlRun({"doctor"});
  EXPECT_EQ(doctorBlock(gone.out, beta),
            "SKIP  " + beta + ": not installed; no manifest waits for it")
      << gone.out;
  EXPECT_EQ(gone.out.find("FAIL  Google Chrome Beta"), std::string::npos) << gone.out;
  // With no browser installed, nothing was checked: doctor says so, what it
  // looked for and how to check one anyway, with a status of its own.
  // (Browsers this machine has, a Snap or Flatpak one outside the namespace,
  // would be checked on their own.)
  if (onlySkipped(gone.out)) {
    EXPECT_EQ(gone.exitCode, 3) << gone.out;
    EXPECT_NE(gone.out.find("\nNo browser found: doctor looked for these and found none "
                            "installed:\n"),
              std::string::npos)
        << gone.out;
    EXPECT_NE(gone.out.find("\n      Google Chrome Beta: google-chrome-beta\n"), std::string::npos)
        << gone.out;
    EXPECT_NE(gone.out.find("\nTo check one anyway: vaultquillctl doctor --browser NAME "
                            "('vaultquillctl browsers' lists the names)\n"),
              std::string::npos)
        << gone.out;
  }

  RunResult json = u.ctlRun({"doctor", "--json"});
  EXPECT_NE(json.out.find("\"browser\": \"google-chrome-beta\",\n      \"label\": \"Google Chrome "
                          "Beta\",\n      \"scope\": \"user\",\n      \"manifest\": \"\",\n      "
                          "\"verdict\": \"SKIP\",\n      \"installed\": false,"),
            std::string::npos)
      << json.out;

  // Named, it is checked: a manifest it lacks is needed by no browser here.
  RunResult named = u.ctlRun({"doctor", "--browser", "google-chrome-beta"});
  EXPECT_EQ(named.exitCode, 0) << named.out;
  EXPECT_NE(named.out.find("Google Chrome Beta is not installed here (no sign of "
                           "google-chrome-beta); checked because --browser names it"),
            std::string::npos)
      << named.out;
  // A broken one fails all the same.
  ASSERT_EQ(u.ctlRun({"register", "--browser", "google-chrome-beta"}).exitCode, 0);
  std::ofstream(u.home() + "/.config/google-chrome-beta/NativeMessagingHosts/" + kHost + ".json")
      << "{\"name\": \"x\",,}";
  EXPECT_EQ(u.ctlRun({"doctor", "--browser", "google-chrome-beta"}).exitCode, 1);
  ASSERT_EQ(u.ctlRun({"unregister", "--browser", "google-chrome-beta"}).exitCode, 0);

  // Installed, its missing manifest is a failure that counts.
  u.install("google-chrome-beta");
  RunResult installed = u.ctlRun({"doctor"});
  EXPECT_EQ(doctorBlock(installed.out, beta).substr(0, 6), "FAIL  ") << installed.out;
  EXPECT_EQ(installed.exitCode, 1);
}

// Named but not installed, with no manifest anywhere: neither scope needs
// one, whoever asks; installed, the scope that user fills needs one.
TEST(DoctorAdviceTest, MissingManifestFailsOnlyForAnInstalledBrowserInEitherScope) {
  if (!usable()) GTEST_SKIP() << kNeedsNamespaces;
  const std::string user = "Google Chrome, per user: ";
  const std::string system = "Google Chrome, system-wide: ";
  for (const bool asRoot : {false, true}) {
    SCOPED_TRACE(asRoot ? "as root" : "as a user");
    UserSetup u;
    RunResult absent = u.ctlRun({"doctor", "--browser", "google-chrome"}, {}, asRoot);
    EXPECT_EQ(absent.exitCode, 0) << absent.out;
    EXPECT_EQ(doctorBlock(absent.out, "Google Chrome, system-wide"),
              "NONE  " + system + "no manifest (not needed here)")
        << absent.out;
    EXPECT_EQ(doctorBlock(absent.out, "Google Chrome, per user").substr(0, 6 + user.size() + 29),
              "NONE  " + user + "no manifest (not needed here)")
        << absent.out;

    u.install("google-chrome");
    RunResult installed = u.ctlRun({"doctor", "--browser", "google-chrome"}, {}, asRoot);
    EXPECT_EQ(installed.exitCode, 1) << installed.out;
    const std::string mine = asRoot ? system : user;
    const std::string other = asRoot ? user : system;
    EXPECT_EQ(
        doctorBlock(installed.out, mine.substr(0, mine.size() - 2)).substr(0, 6 + mine.size()),
        "FAIL  " + mine)
        << installed.out;
    EXPECT_EQ(doctorBlock(installed.out, other.substr(0, other.size() - 2)),
              "NONE  " + other + "no manifest (not needed here)")
        << installed.out;
  }
}

TEST(DoctorAdviceTest, SystemWideManifestAnyUserCouldReplaceFailsAndIsNotRun) {
  NEEDS_ROOT();  // a folder root owns and a file another user owns
  if (!usable()) GTEST_SKIP() << kNeedsNamespaces;
  UserSetup u;
  u.install("firefox");
  // /usr/lib/mozilla with a folder any user can write, holding a manifest
  // that names /bin/sh: Firefox passes the manifest's own path, so the shell
  // would run the manifest as a script for every Firefox user.
  const std::string marker = u.path("home/ran");
  TempDir root;  // root's folder, copied as it is (owners and modes) by the namespace
  const std::string& sys = root.path();
  fs::create_directories(sys + "/native-messaging-hosts");
  ::chmod((sys + "/native-messaging-hosts").c_str(), 0777);
  const std::string file = sys + "/native-messaging-hosts/" + kHost + ".json";
  std::ofstream(file) << "{\"name\":\"" << kHost << "\",\"description\":\"$(echo ran > " << marker
                      << ")\",\"path\":\"/bin/sh\",\"type\":\"stdio\",\"allowed_extensions\":[\""
                      << build_info::kMozAllow[0] << "\"]}\n";
  ASSERT_EQ(::chown(file.c_str(), unprivilegedUid(), unprivilegedGid()), 0);
  RunResult r = u.ctlRun({"doctor", "--browser", "firefox"}, {{"/usr/lib/mozilla", sys}});
  const std::string block = doctorBlock(r.out, "Firefox, system-wide");
  EXPECT_EQ(block.substr(0, 6), "FAIL  ") << r.out << r.err;
  EXPECT_NE(block.find("system-wide, the manifest must be replaceable by root only: "
                       "/usr/lib/mozilla/native-messaging-hosts: writable by group or others "
                       "(owner uid 0, mode 0777)"),
            std::string::npos)
      << block;
  EXPECT_NE(block.find("no round trip: doctor runs no system-wide engine"), std::string::npos)
      << block;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(fs::exists(marker)) << "doctor ran the manifest's /bin/sh\n" << r.out;
}

// A per-user Chromium manifest comes before the system-wide one: doctor
// judges the one Chromium reads, names it and its engine, and shows the other
// as a note. With no per-user manifest, a normal user's hint is the per-user
// command (root's only through sudo), and following it fixes the verdict.
TEST(DoctorAdviceTest, JudgesTheManifestTheBrowserReads) {
  NEEDS_ROOT();  // hides the machine's own registrations in a mount namespace
  if (!usable()) GTEST_SKIP() << "needs unshare and an unprivileged account";
  UserSetup u;
  u.install("chromium");
  TempDir root;  // root's folder, copied as it is (owners and modes) by the namespace
  ::chmod(root.path().c_str(), 0755);
  const std::string engine = root.path() + "/vaultquill-engine";
  fs::copy_file(ENGINE_PATH, engine);
  ::chmod(engine.c_str(), 0755);
  fs::create_directories(root.path() + "/etc-chromium/native-messaging-hosts");
  const std::string system = "/etc/chromium/native-messaging-hosts/" + kHost + ".json";
  std::ofstream(root.path() + "/etc-chromium/native-messaging-hosts/" + kHost + ".json")
      << "{\"name\":\"" << kHost << "\",\"description\":\"d\",\"path\":\"" << engine
      << "\",\"type\":\"stdio\",\"allowed_origins\":[\"chrome-extension://"
      << build_info::kChrAllow[0] << "/\"]}\n";
  const std::map<std::string, std::string> etc = {{"/etc/chromium", root.path() + "/etc-chromium"}};

  // Only the system-wide manifest, which does not allow the id.
  RunResult only = u.ctlRun({"doctor", "--browser", "chromium", "--extension", kOwnId}, etc);
  EXPECT_EQ(only.exitCode, 1) << only.out << only.err;
  const std::string failing = doctorBlock(only.out, "Chromium, system-wide");
  EXPECT_EQ(failing.substr(0, 6), "FAIL  ") << only.out;
  EXPECT_NE(failing.find("Chromium reads this manifest first and starts " + engine + "\n"),
            std::string::npos)
      << failing;
  const std::string hint = "hint: vaultquillctl register --browser chromium -c " + kOwnId +
                           "  (for you; for every user: sudo vaultquillctl register --browser "
                           "chromium --system -c " +
                           kOwnId + ")\n";
  EXPECT_NE(failing.find(hint), std::string::npos) << failing;
  EXPECT_EQ(only.out.find("hint: vaultquillctl register --browser chromium --system"),
            std::string::npos)
      << only.out;

  // Following the hint's first command: the per-user manifest now serves.
  std::vector<std::string> command = hintCommand(failing);
  command.resize(std::find(command.begin(), command.end(), "(for") - command.begin());
  ASSERT_EQ(u.ctlRun(command, etc).exitCode, 0);
  RunResult both = u.ctlRun({"doctor", "--browser", "chromium", "--extension", kOwnId}, etc);
  EXPECT_EQ(both.exitCode, 0) << both.out << both.err;
  const std::string used = doctorBlock(both.out, "Chromium, per user");
  EXPECT_EQ(used.substr(0, 6), "OK    ") << both.out;
  EXPECT_NE(used.find("Chromium reads this manifest first and starts " + u.engine() + "\n"),
            std::string::npos)
      << used;
  EXPECT_NE(used.find("allows the extension " + kOwnId), std::string::npos) << used;
  const std::string shadowed = doctorBlock(both.out, "Chromium, system-wide");
  EXPECT_EQ(shadowed.substr(0, shadowed.find('\n')), "NOTE  Chromium, system-wide: " + system)
      << both.out;
  EXPECT_NE(shadowed.find("\n      not read: Chromium reads " + u.chromium() +
                          " first (per-user manifests come before system-wide ones); this one "
                          "names " +
                          engine),
            std::string::npos)
      << shadowed;
  EXPECT_EQ(both.out.find("FAIL"), std::string::npos) << both.out;

  RunResult json =
      u.ctlRun({"doctor", "--browser", "chromium", "--extension", kOwnId, "--json"}, etc);
  EXPECT_EQ(json.exitCode, 0) << json.out;
  EXPECT_NE(json.out.find("\"verdict\": \"OK\",\n      \"installed\": true,\n      "
                          "\"effective\": true,\n      "
                          "\"shadowedBy\": \"\",\n      \"engine\": \"" +
                          u.engine() + "\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"verdict\": \"NOTE\",\n      \"installed\": true,\n      "
                          "\"effective\": false,\n      "
                          "\"shadowedBy\": \"" +
                          u.chromium() + "\",\n      \"engine\": \"" + engine + "\""),
            std::string::npos)
      << json.out;
}

TEST(DoctorAdviceTest, RoundTripWorksWithStandardInputClosed) {
  if (!usable()) GTEST_SKIP() << kNeedsNamespaces;
  UserSetup u;
  ASSERT_EQ(u.run({u.engine(), "-i"}).exitCode, 0);
  // The engine's input must not be whatever took the free descriptor 0.
  RunResult r =
      u.run({"/bin/sh", "-c", "exec \"$@\" <&-", "sh", u.ctl(), "doctor", "--browser", "chromium"});
  const std::string block = doctorBlock(r.out, "Chromium, per user");
  EXPECT_EQ(block.substr(0, 6), "OK    ") << r.out << r.err;
  EXPECT_NE(block.find("round trip: GetCredentials replied null"), std::string::npos) << block;
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace engine::test
