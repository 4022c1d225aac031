// SPDX-License-Identifier: MIT
// vaultquillctl call run as root among files another user (nobody) controls:
// it runs only an engine no such user could have chosen or replaced, from the
// one manifest it checked, with a fixed environment; and a normal user's call
// holds a system-wide registration to what doctor accepts. Each case runs in
// a private mount namespace whose system-wide browser folders are the test's.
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

TEST(CtlRootTest, CallRunsOnlyARegisteredEngineRootControls) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  {
    // A root-owned manifest naming an engine that nobody owns.
    RootFixture f;
    const std::string engine = f.engine("nobin/engine");
    toNobody(engine);
    toNobody(f.path("nobin"));
    writeFile(f.systemManifest(), manifest(engine));
    RunResult r = f.ctl({"call", "{}"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("as root, refusing to run " + engine + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("owned by uid "), std::string::npos) << r.err;
    EXPECT_FALSE(f.ran());
    // Named explicitly, it is the caller's choice.
    RunResult named = f.ctl({"call", "--engine", engine, "{}"});
    EXPECT_EQ(named.exitCode, 0) << named.out << named.err;
    EXPECT_TRUE(f.ran());
  }
  {
    // A manifest that nobody owns, naming root's own engine.
    RootFixture f;
    writeFile(f.systemManifest(), manifest(f.engine("rootbin/engine")));
    toNobody(f.systemManifest());
    RunResult r = f.ctl({"call", "{}"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("refusing to run the engine that /etc/chromium/native-messaging-hosts/" +
                         kHost + ".json names"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(f.ran());
  }
}

TEST(CtlRootTest, CallTakesTheEngineAndItsArgumentsFromTheOneManifestItChecked) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  const std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace to stop vaultquillctl between its reads";
  RootFixture f;
  // Root's own Firefox registration, system-wide.
  fs::create_directories(f.path("moz/native-messaging-hosts"));
  writeFile(f.path("moz/native-messaging-hosts/" + kHost + ".json"),
            "{\"name\":\"" + kHost + "\",\"description\":\"d\",\"path\":\"" +
                namedEngine(f, "root-engine") + "\",\"type\":\"stdio\",\"allowed_extensions\":[\"" +
                std::string(build_info::kMozAllow[0]) + "\"]}");
  f.systemFolders["/usr/lib/mozilla"] = f.path("moz");
  // HOME is nobody's, with a manifest that names /bin/sh and is a shell
  // script too: Firefox's first argument is the manifest's path, so the
  // shell would run nobody's file as root.
  const std::string folder = f.path("nhome/.mozilla/native-messaging-hosts");
  fs::create_directories(folder);
  const std::string polyglot = folder + "/" + kHost + ".json";
  writeFile(polyglot, "{\"name\":\"" + kHost + "\",\"description\":\"$(echo ran >> " + f.marker() +
                          ")\",\"path\":\"/bin/sh\",\"type\":\"stdio\","
                          "\"allowed_extensions\":[\"" +
                          std::string(build_info::kMozAllow[0]) + "\"]}");
  for (const auto& e : fs::recursive_directory_iterator(f.path("nhome"))) toNobody(e.path());
  toNobody(f.path("nhome"));

  // strace stops vaultquillctl after each open of that manifest by its
  // path; nobody moves it away after the first and back after the second,
  // so that a second read finds root's manifest instead and a third finds
  // nobody's again. Read once, there is nothing to move between.
  const std::string log = f.path("strace.log");
  std::atomic<bool> done{false};
  std::atomic<int> stops{0};
  std::thread nobody([&] {
    while (!done) {
      std::ifstream in(log);
      std::string line;
      int seen = 0;
      while (std::getline(in, line)) {
        if (line.find("--- stopped by SIGSTOP ---") == std::string::npos) continue;
        if (++seen <= stops) continue;
        if (seen == 1) fs::rename(polyglot, polyglot + ".away");
        if (seen == 2) fs::rename(polyglot + ".away", polyglot);
        stops = seen;
        ::kill(std::stoi(line), SIGCONT);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  RunResult r = f.ctl({"call", "--as", "firefox", "{}"}, f.path("nhome"),
                      {strace, "-f", "-o", log, "-P", polyglot, "-e", "trace=openat", "-e",
                       "inject=openat:signal=SIGSTOP"});
  done = true;
  nobody.join();
  EXPECT_FALSE(f.ran()) << "root ran nobody's manifest (" << stops << " stops)\n" << r.out << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("as root, refusing to run the engine that " + polyglot + " names: "),
            std::string::npos)
      << r.err;
}

TEST(CtlRootTest, CallStartsTheEngineTheInstalledBrowserReads) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  RootFixture f;
  const std::string chrome = f.path("home/.config/google-chrome/NativeMessagingHosts");
  const std::string chromium = f.path("home/.config/chromium/NativeMessagingHosts");
  fs::create_directories(chrome);
  fs::create_directories(chromium);
  fs::create_directories(f.path("withChromium"));
  writeFile(f.path("withChromium/chromium"), "#!/bin/sh\n", 0755);
  writeFile(chrome + "/" + kHost + ".json", manifest(namedEngine(f, "chrome-engine")));
  writeFile(chromium + "/" + kHost + ".json", manifest(namedEngine(f, "chromium-user-engine")));
  writeFile(f.systemManifest(), manifest(namedEngine(f, "chromium-system-engine")));
  struct Row {
    const char* name;
    std::function<void()> setUp;
    std::string path;  // PATH: where the browsers are looked for
    std::string engine;
    std::string why;
  };
  const Row kRows[] = {
      {"Chromium installed: its per-user manifest", [] {}, f.path("withChromium"),
       "chromium-user-engine",
       chromium + "/" + kHost +
           ".json names: the manifest Chromium reads (installed here; "
           "per-user manifests come before system-wide ones)"},
      {"Chromium installed, no per-user manifest: its system-wide one",
       [&] { fs::remove(chromium + "/" + kHost + ".json"); }, f.path("withChromium"),
       "chromium-system-engine",
       "/etc/chromium/native-messaging-hosts/" + kHost +
           ".json names: the manifest Chromium "
           "reads"},
      {"no browser installed: the first manifest found, and why", [] {}, f.path("empty"),
       "chrome-engine",
       chrome + "/" + kHost +
           ".json names: the manifest Google Chrome would read; no installed "
           "Chromium-type browser has one"},
  };
  for (const Row& row : kRows) {
    row.setUp();
    RunResult r = f.ctl({"call", "{}"}, "", {"/usr/bin/env", "PATH=" + row.path});
    EXPECT_EQ(r.exitCode, 0) << row.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("engine log:\n  " + row.engine + "\n"), std::string::npos)
        << row.name << "\n"
        << r.out;
    EXPECT_NE(r.err.find("vaultquillctl: starting the engine that " + row.why), std::string::npos)
        << row.name << "\n"
        << r.err;
  }
}

// As su without "-" leaves it: nobody's folder first in PATH, and variables
// of the caller's that must reach no program root starts. The engine and
// whatever it starts get HOME and the system's PATH only, so nobody's find
// and ssh-keygen never run, and the askpass variable reaches nothing.
TEST(CtlRootTest, ProgramsStartedAsRootGetAFixedEnvironment) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  RootFixture f;
  fs::create_directories(f.path("home/.ssh"));
  const std::string nobin = f.path("nobin");
  fs::create_directories(nobin);
  for (const char* name : {"find", "ssh-keygen"}) {
    writeFile(nobin + "/" + name,
              "#!/bin/sh\necho " + std::string(name) + " >> " + f.marker() + "\nenv >> " +
                  f.marker() + "\nexit 0\n",
              0755);
    toNobody(nobin + "/" + name);
  }
  toNobody(nobin);
  const std::vector<std::string> caller = {
      "/usr/bin/env", "PATH=" + nobin + ":/usr/sbin:/usr/bin:/sbin:/bin",
      "VAULTQUILL_ENGINE_ASKPASS=from-the-caller", "LD_LIBRARY_PATH=" + nobin};
  struct Row {
    const char* name;
    std::string request;
    std::function<bool()> done;  // the real program did its part
  };
  const Row kRows[] = {
      {"GetPaths runs find", R"({"cmd":"GetPaths"})", [] { return true; }},
      {"GenerateSSH runs ssh-keygen",
       R"({"cmd":"GenerateSSH","fileName":"id","Algorithm":"ed25519","bits":"256",)"
       R"("passphrase":"Sh0rt-Pw-15byte"})",
       [&] { return fs::exists(f.path("home/.ssh/id")); }},
  };
  for (const Row& row : kRows) {
    RunResult r = f.ctl({"call", "--engine", ENGINE_PATH, row.request}, "", caller);
    EXPECT_FALSE(f.ran()) << row.name << ": nobody's program ran as root\n" << r.out << r.err;
    EXPECT_NE(r.out.find("reply: "), std::string::npos) << row.name << "\n" << r.out << r.err;
    EXPECT_TRUE(row.done()) << row.name << "\n" << r.out << r.err;
    fs::remove(f.marker());
  }
  // What the engine itself is given: HOME and the system's PATH.
  const std::string engine = f.path("rootbin/env-engine");
  writeFile(engine,
            "#!/bin/sh\n/usr/bin/env > " + f.path("env") + "\nprintf '\\004\\000\\000\\000null'\n",
            0755);
  writeFile(f.systemManifest(), manifest(engine));
  RunResult r = f.ctl({"call", "{}"}, "", caller);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::ifstream in(f.path("env"));
  std::stringstream env;
  env << in.rdbuf();
  EXPECT_NE(env.str().find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << env.str();
  EXPECT_NE(env.str().find("HOME=" + f.path("home") + "\n"), std::string::npos) << env.str();
  for (const char* gone : {"VAULTQUILL_ENGINE_ASKPASS", "LD_LIBRARY_PATH", "nobin"}) {
    EXPECT_EQ(env.str().find(gone), std::string::npos) << gone << "\n" << env.str();
  }
}

// A normal user's call holds a system-wide registration to what doctor
// holds it to: what another user could have put in a world-writable system
// folder, or an engine another user could replace, is not run; a sound one
// is.
TEST(CtlRootTest, NormalUsersCallRunsNoSystemWideEngineDoctorRefuses) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  const std::string folder = "/etc/chromium/native-messaging-hosts";
  struct Row {
    const char* name;
    bool attackersEngine;  // the manifest names nobody's engine, else root's
    mode_t folderMode;
    std::string refusal;  // "" when call runs the engine
  };
  const Row kRows[] = {
      {"a world-writable system folder", true, 0777,
       "names: system-wide, the manifest must be replaceable by root only: " + folder +
           ": writable by group or others"},
      {"a sound manifest naming an engine nobody owns", true, 0755,
       "names: system-wide, the engine must be replaceable by root only: "},
      {"root's manifest and engine", false, 0755, ""},
  };
  for (const Row& row : kRows) {
    RootFixture f;
    ::chmod(f.path("").c_str(), 0755);  // nobody reaches the engines and the marker
    const std::string evil = f.path("evil");
    fs::create_directories(evil);
    ::chmod(evil.c_str(), 0777);
    ::chmod(f.path("rootbin").c_str(), 0755);
    // The marker is written by whoever runs the engine: nobody here.
    const std::string engine = f.path(row.attackersEngine ? "evil/engine" : "rootbin/engine");
    writeFile(engine,
              "#!/bin/sh\necho ran >> " + evil + "/marker\nprintf '\\004\\000\\000\\000null'\n",
              0755);
    if (row.attackersEngine) toNobody(engine);
    writeFile(f.systemManifest(), manifest(engine));
    if (row.folderMode == 0777) toNobody(f.systemManifest());
    ::chmod(f.path("etc/native-messaging-hosts").c_str(), row.folderMode);

    RunResult call = f.ctl({"call", "{}"}, "", asUnprivileged());
    const bool ran = fs::exists(evil + "/marker");
    RunResult doctor =
        f.ctl({"doctor", "--browser", "chromium", "--timeout", "20"}, "", asUnprivileged());
    const std::string block = doctorBlock(doctor.out, "Chromium, system-wide");
    if (row.refusal.empty()) {
      EXPECT_EQ(call.exitCode, 0) << row.name << "\n" << call.out << call.err;
      EXPECT_TRUE(ran) << row.name;
      EXPECT_EQ(block.substr(0, 2), "OK") << row.name << "\n" << doctor.out;
      continue;
    }
    EXPECT_EQ(call.exitCode, 1) << row.name << "\n" << call.out << call.err;
    EXPECT_NE(call.err.find("vaultquillctl: refusing to run "), std::string::npos)
        << row.name << "\n"
        << call.err;
    EXPECT_NE(call.err.find(row.refusal), std::string::npos) << row.name << "\n" << call.err;
    EXPECT_FALSE(ran) << row.name << ": call ran what doctor refuses\n" << call.out << call.err;
    // Doctor's verdict on the same registration.
    EXPECT_EQ(block.substr(0, 4), "FAIL") << row.name << "\n" << doctor.out;
    EXPECT_NE(block.find(row.refusal.substr(row.refusal.find("system-wide"))), std::string::npos)
        << row.name << "\n"
        << block;
    EXPECT_FALSE(fs::exists(evil + "/marker")) << row.name << ": doctor ran it";
  }
}

}  // namespace
}  // namespace engine::test
