// SPDX-License-Identifier: MIT
// vaultquillctl run as root among files another user (nobody) controls:
// doctor runs nothing such a user could have chosen or replaced, and
// register writes nowhere such a user could redirect. Each case runs in a
// private mount namespace whose system-wide browser folders are the test's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "ctl/root_fixture.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

TEST(CtlRootTest, DoctorRunsNothingAnotherUserControls) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  const std::string noRun = "no round trip: as root, doctor runs nothing that another user";
  struct Row {
    const char* name;
    const char* scope;
    std::function<void(const RootFixture&)> setUp;
    bool runs;
    std::vector<std::string> expect;
  };
  const Row kRows[] = {
      {"a HOME of another user, with their manifest and engine",
       "per user",
       [](const RootFixture& f) {
         const std::string folder = f.path("home/.config/chromium/NativeMessagingHosts");
         fs::create_directories(folder);
         const std::string engine = f.engine("home/bin/engine");
         writeFile(folder + "/" + kHost + ".json", manifest(engine));
         for (const auto& e : fs::recursive_directory_iterator(f.path("home"))) {
           toNobody(e.path());
         }
         toNobody(f.path("home"));
       },
       false,
       {"FAIL", "as root, doctor trusts no manifest that another user could replace: ",
        "NativeMessagingHosts/" + kHost + ".json: owned by uid ", noRun}},
      {"a system-wide manifest of another user, mode 0666 in a 0777 folder",
       "system-wide",
       [](const RootFixture& f) {
         writeFile(f.systemManifest(), manifest(f.engine("rootbin/engine")), 0666);
         toNobody(f.systemManifest());
         ::chmod(f.path("etc/native-messaging-hosts").c_str(), 0777);
       },
       false,
       {"FAIL", "/etc/chromium/native-messaging-hosts/" + kHost + ".json: owned by uid ", noRun}},
      {"a path through another user's link and \"..\"",
       "system-wide",
       [](const RootFixture& f) {
         // Read as text, t/lnk/../../engine is root's engine; the kernel
         // follows lnk first and ends at nest/engine, which nobody owns.
         f.engine("engine");
         fs::create_directories(f.path("nest/a/b"));
         fs::create_directories(f.path("t"));
         f.engine("nest/engine");
         fs::create_symlink(f.path("nest/a/b"), f.path("t/lnk"));
         for (const char* p : {"t", "t/lnk", "nest", "nest/a", "nest/a/b", "nest/engine"}) {
           toNobody(f.path(p));
         }
         std::filesystem::remove(f.marker());
         writeFile(f.systemManifest(), manifest(f.path("t/lnk/../../engine")));
       },
       false,
       {"FAIL", "nest/engine: owned by uid ", noRun}},
      {"root's own engine, run from the file checked",
       "system-wide",
       [](const RootFixture& f) {
         writeFile(f.systemManifest(), manifest(f.engine("rootbin/engine")));
       },
       true,
       {"OK", "round trip: GetCredentials replied null in "}},
  };
  for (const Row& row : kRows) {
    RootFixture f;
    row.setUp(f);
    RunResult r = f.ctl({"doctor", "--browser", "chromium", "--timeout", "20"});
    const std::string got = doctorBlock(r.out, "Chromium, " + std::string(row.scope));
    for (const std::string& want : row.expect) {
      EXPECT_NE(got.find(want), std::string::npos) << row.name << ": " << want << "\n" << got;
    }
    EXPECT_EQ(f.ran(), row.runs) << row.name << "\n" << r.out << r.err;
  }
}

TEST(CtlRootTest, RegisterSystemRefusesAFolderAnotherUserOwns) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  RootFixture f;
  fs::copy_file(ENGINE_PATH, f.path("rootbin/vaultquill-engine"));
  ::chmod(f.path("rootbin/vaultquill-engine").c_str(), 0755);
  toNobody(f.path("etc/native-messaging-hosts"));
  RunResult r = f.ctl({"register", "--browser", "chromium", "--system", "--engine",
                       f.path("rootbin/vaultquill-engine")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(plainLog(r.err).find("FTL Refusing a manifest folder that other users can write "
                                 "error=\"/etc/chromium/native-messaging-hosts: owned by uid "),
            std::string::npos)
      << r.err;
}

TEST(CtlRootTest, RegisterNeverFollowsALinkSwappedForAFolderItMade) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  const std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace to hold the folder's creation open";
  RootFixture f;
  fs::copy_file(ENGINE_PATH, f.path("rootbin/vaultquill-engine"));
  ::chmod(f.path("rootbin/vaultquill-engine").c_str(), 0755);
  // A folder nobody owns, where root registers; a root file nobody must not
  // get a hold on.
  fs::create_directories(f.path("shared"));
  toNobody(f.path("shared"));
  const std::string secret = f.path("secret");
  writeFile(secret, "", 0600);
  const std::string made = f.path("shared/new");

  // Each folder's creation is held for a while by strace; the moment the
  // folder appears, it is swapped for a link to the secret file.
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) {
      struct stat st;
      if (::lstat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fs::rename(made, f.path("shared/moved"));
        fs::create_symlink(secret, made);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  RunResult r = f.ctl({"register", "--manifest-dir", made + "/hosts", "--kind", "chrome",
                       "--engine", f.path("rootbin/vaultquill-engine")},
                      "",
                      {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=mkdir,mkdirat", "-e",
                       "inject=mkdir,mkdirat:delay_exit=400000"});
  done = true;
  swapper.join();
  ASSERT_TRUE(fs::is_symlink(made)) << "the swap did not happen\n" << r.err;
  struct stat st;
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
}

TEST(CtlRootTest, DoctorMakesItsFolderOnlyWhereNoOtherUserCouldReplaceIt) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  struct Row {
    const char* name;
    bool nobodys;      // TMPDIR is nobody's folder, else root's own 0700 one
    const char* base;  // where the folder must be made, "" for TMPDIR itself
  };
  for (const Row& row : {Row{"nobody's TMPDIR", true, "/tmp/"}, Row{"root's TMPDIR", false, ""}}) {
    RootFixture f;
    // The engine keeps the request it got and replies null.
    const std::string engine = f.path("rootbin/engine");
    writeFile(engine,
              "#!/bin/sh\ncat > " + f.path("request") + "\nprintf '\\004\\000\\000\\000null'\n",
              0755);
    writeFile(f.systemManifest(), manifest(engine));
    const std::string tmp = f.path("tmp");
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), row.nobodys ? 0755 : 0700);
    if (row.nobodys) toNobody(tmp);
    f.env["TMPDIR"] = tmp;
    RunResult r = f.ctl({"doctor", "--browser", "chromium"});
    EXPECT_NE(doctorBlock(r.out, "Chromium, system-wide")
                  .find("round trip: GetCredentials "
                        "replied null"),
              std::string::npos)
        << row.name << "\n"
        << r.out << r.err;
    std::ifstream in(f.path("request"));
    std::stringstream request;
    request << in.rdbuf();
    const std::string base = *row.base != '\0' ? std::string(row.base) : tmp + "/";
    EXPECT_NE(request.str().find("\"directory\":\"" + base + "vaultquillctl."), std::string::npos)
        << row.name << ": " << request.str();
    EXPECT_TRUE(fs::is_empty(tmp)) << row.name;
  }
}

TEST(CtlRootTest, DoctorWithStandardInputClosedOrChildSignalsIgnored) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  const std::vector<std::vector<std::string>> kParents = {
      {"/bin/sh", "-c", "exec \"$@\" <&-", "sh"},
      // (dash keeps SIGCHLD for itself; bash passes an ignored one on.)
      {"/bin/bash", "-c", "trap '' CHLD; exec \"$@\"", "bash"},
  };
  for (const std::vector<std::string>& parent : kParents) {
    RootFixture f;
    fs::copy_file(ENGINE_PATH, f.path("rootbin/vaultquill-engine"));
    ::chmod(f.path("rootbin/vaultquill-engine").c_str(), 0755);
    writeFile(f.systemManifest(), manifest(f.path("rootbin/vaultquill-engine")));
    RunResult r = f.ctl({"doctor", "--browser", "chromium"}, "", parent);
    const std::string block = doctorBlock(r.out, "Chromium, system-wide");
    EXPECT_EQ(block.substr(0, 6), "OK    ") << parent[2] << "\n" << r.out << r.err;
    EXPECT_NE(block.find("round trip: GetCredentials replied null"), std::string::npos) << block;
    EXPECT_EQ(r.exitCode, 0) << parent[2];
  }
}

}  // namespace
}  // namespace engine::test
