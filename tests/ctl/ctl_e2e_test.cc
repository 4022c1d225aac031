// SPDX-License-Identifier: MIT
// vaultquillctl's command line, register and unregister, check-folder and
// browsers, run as a user would run them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "build_info.h"
#include "ctl/ctl_run.h"
#include "ctl/ctl_test_support.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

TEST(CtlCliTest, HelpVersionAndUsageErrors) {
  TempDir home;
  RunResult help = ctl({"--help"}, home.path());
  EXPECT_EQ(help.exitCode, 0);
  for (const char* cmd : {"call", "doctor", "register", "unregister", "browsers", "Example:"}) {
    EXPECT_NE(help.out.find(cmd), std::string::npos) << cmd;
  }
  RunResult version = ctl({"--version"}, home.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vaultquillctl " + std::string(build_info::kPrgVers), 0), 0u);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{}, "missing command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"call", "--as", "safari"}, "--as takes chrome, firefox or a browser's name, not 'safari'"},
      {{"call", "--bogus"}, "unknown option '--bogus' for call"},
      {{"call", "--engine"}, "--engine needs a value"},
      {{"call", "a", "b"}, "call takes one REQUEST"},
      {{"doctor", "extra"}, "doctor takes no argument"},
      {{"doctor", "--browser", "netscape"}, "unknown browser 'netscape'"},
      {{"register"}, "needs either --browser NAME or --manifest-dir DIR"},
      {{"register", "--manifest-dir", "/x"}, "--manifest-dir needs --kind"},
      {{"register", "--browser", "netscape"},
       "unknown browser 'netscape' ('vaultquillctl browsers' lists them; --manifest-dir DIR "
       "--kind chrome|firefox serves any other)\n"},
      {{"browsers", "--json"}, "unknown option '--json' for browsers"},
  };
  for (const Case& c : kCases) {
    RunResult r = ctl(c.args, home.path());
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.message;
  }
}

TEST(CtlRegisterTest, WritesTheEnginesOwnManifestAndRemovesIt) {
  TempDir home;
  // The engine's own -i writes the Chromium manifest for comparison, run as
  // an unprivileged user: as root it would register system-wide. (A normal
  // user running the tests is one already.)
  RunOptions install;
  if (isRoot()) {
    const uid_t uid = unprivilegedUid();
    if (uid == 0) GTEST_SKIP() << "no unprivileged account";
    ASSERT_EQ(::chown(home.path().c_str(), uid, unprivilegedGid()), 0);
    install.uid = uid;
    install.gid = unprivilegedGid();
  }
  install.args = {"-i", "-c", "abcdefghijklmnopabcdefghijklmnop"};
  install.env["HOME"] = home.path();
  // The path its manifests name: another user runs a copy of the engine.
  const std::string engine = install.uid != 0 ? reachableEngine() : ENGINE_PATH;
  ASSERT_EQ(runEngine(install).exitCode, 0);
  std::optional<std::string> chromium =
      readFile(home.path() + "/.config/chromium/NativeMessagingHosts/" + kName);
  ASSERT_TRUE(chromium.has_value());
  std::optional<std::string> firefox =
      readFile(home.path() + "/.mozilla/native-messaging-hosts/" + kName);
  ASSERT_TRUE(firefox.has_value());
  // As root, vaultquillctl uses the per-user folders only of a home that root
  // alone controls: the home goes back to root.
  if (install.uid != 0) {
    for (const auto& e : fs::recursive_directory_iterator(home.path())) {
      ASSERT_EQ(::lchown(e.path().c_str(), 0, 0), 0) << e.path();
    }
    ASSERT_EQ(::chown(home.path().c_str(), 0, 0), 0);
  }

  const std::string brave =
      home.path() + "/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/" + kName;
  RunResult print = ctl({"register", "--browser", "brave", "--engine", engine, "-c",
                         "abcdefghijklmnopabcdefghijklmnop", "--print"},
                        home.path());
  EXPECT_EQ(print.exitCode, 0) << print.err;
  EXPECT_EQ(print.out, brave + ":\n" + *chromium + "\n");
  EXPECT_FALSE(fs::exists(brave));

  RunResult reg = ctl({"register", "--browser", "brave", "--engine", engine, "-c",
                       "abcdefghijklmnopabcdefghijklmnop"},
                      home.path());
  EXPECT_EQ(reg.exitCode, 0) << reg.err;
  EXPECT_EQ(readFile(brave), chromium);
  EXPECT_NE(reg.err.find("Created manifest " + brave), std::string::npos) << reg.err;

  // A browser outside the table, by folder and kind.
  const std::string own = home.path() + "/own-browser/hosts";
  RunResult byDir = ctl(
      {"register", "--manifest-dir", own, "--kind", "firefox", "--engine", engine}, home.path());
  EXPECT_EQ(byDir.exitCode, 0) << byDir.err;
  EXPECT_EQ(readFile(own + "/" + kName), firefox);

  RunResult unreg = ctl({"unregister", "--browser", "brave"}, home.path());
  EXPECT_EQ(unreg.exitCode, 0) << unreg.err;
  EXPECT_FALSE(fs::exists(brave));
  EXPECT_FALSE(fs::exists(fs::path(brave).parent_path()));  // the emptied folder goes too
  EXPECT_TRUE(fs::exists(home.path() + "/.config/chromium/NativeMessagingHosts/" + kName));
}

TEST(CtlRegisterTest, RefusesAnEngineItCannotVouchFor) {
  TempDir home;
  TempDir bin;
  // A system-wide registration of an executable others may replace is refused
  // before anything is written (--print writes nothing either way).
  const std::string open = bin.write("vaultquill-engine", "#!/bin/sh\n");
  ::chmod(open.c_str(), 0757);
  RunResult r = ctl({"register", "--browser", "chromium", "--system", "--engine", open, "--print"},
                    home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("refusing to register"), std::string::npos) << r.err;
  // Root's own file is refused for its mode; a normal user's for its owner.
  const std::string reason =
      isRoot() ? "writable by group or others" : "owned by uid " + std::to_string(::getuid());
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  RunResult missing =
      ctl({"register", "--browser", "chromium", "--engine", bin.path() + "/none"}, home.path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot register"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.path() + "/.config/chromium"));
}

// check-folder, as an installer runs it before it puts programs into a
// folder: every folder on the way and the folder itself must be such that
// nobody else (as root: nobody but root) could change them, and the folder
// itself must let nobody else add to it, the sticky bit notwithstanding.
TEST(CtlCheckFolderTest, RefusesAFolderOthersCouldChangeAndMakesNothingBelowIt) {
  TempDir top;
  const std::string good = top.path() + "/good";
  const std::string open = top.path() + "/open";
  const std::string sticky = top.path() + "/sticky";
  for (const std::string& d : {good, open, sticky}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;    // in the output (0) or the error (1, 2)
    std::string absent;  // a folder that must not exist afterwards ("": none)
  };
  const Case kCases[] = {
      {{good}, 0, good + ": nobody else can change it\n", ""},
      {{"--create", good + "/a/b"}, 0, good + "/a/b: nobody else can change it\n", ""},
      {{open},
       1,
       "vaultquillctl: Refusing a folder that other users can change: " + open +
           ": writable by group or others\n",
       ""},
      // Refused on the way: nothing is made below the folder at fault.
      {{"--create", open + "/x/y"}, 1, open + ": writable by group or others", open + "/x"},
      {{sticky}, 1, sticky + ": writable by group or others", ""},
      {{"--create", sticky + "/x"}, 0, sticky + "/x: nobody else can change it", ""},
      {{good + "/missing"}, 1, "vaultquillctl: cannot check " + good + "/missing: ", ""},
      {{}, 2, "check-folder needs a FOLDER", ""},
      {{good, open}, 2, "check-folder takes one FOLDER, got another", ""},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"check-folder"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = ctl(args, top.path());
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.status) << what << "\n" << r.out << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.text), std::string::npos) << what << "\n"
                                                                               << r.out << r.err;
    if (!c.absent.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.absent)) << what;
    }
  }
  struct stat st = {};
  ASSERT_EQ(::stat((good + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(CtlBrowsersTest, ListsTheTableOfThisPlatform) {
  TempDir home;
  RunResult r = ctl({"browsers"}, home.path());
  EXPECT_EQ(r.exitCode, 0);
  if (!build_info::kMacosManifestLayout) {
    EXPECT_NE(r.out.find("chromium\tChromium (chrome manifest, checked against the real browser)\n"
                         "\tper user:    ~/.config/chromium/NativeMessagingHosts\n"
                         "\tsystem-wide: /etc/chromium/native-messaging-hosts\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("/usr/lib64/mozilla/native-messaging-hosts (where it exists)"),
              std::string::npos);
    EXPECT_NE(r.out.find("Flatpak"), std::string::npos);
    EXPECT_NE(r.out.find("chromium-snap\tChromium (Snap) (chrome manifest, Snap chromium, from "
                         "documentation)\n\tcannot start a host outside its snap\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\twrapper:     ~/.var/app/com.google.Chrome/"), std::string::npos);
  }
}

}  // namespace
}  // namespace engine::test
