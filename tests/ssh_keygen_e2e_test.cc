// SPDX-License-Identifier: MIT
// "GenerateSSH" run through the real engine with a stand-in ssh-keygen first
// on PATH: its arguments, askpass, the key paths it refuses or leaves alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "askpass.h"
#include "ssh_keygen_fixture.h"

namespace engine::test {
namespace {

TEST_F(GenerateSshTest, ArgumentsAndAskpass) {
  struct Case {
    std::string algorithm, bits;
    std::vector<std::string> args;  // after the program name; KEY stands for the key path
  };
  const Case kCases[] = {
      {"rsa", "4096", {"-t", "rsa", "-b", "4096", "-f", "KEY"}},
      {"ecdsa", "not a number", {"-t", "ecdsa", "-b", "not a number", "-f", "KEY"}},
      {"ed25519", "1234", {"-t", "ed25519", "-f", "KEY"}},
  };
  for (const Case& c : kCases) {
    const std::string name = "id_" + c.algorithm;
    RunResult r = run({name, c.algorithm, c.bits});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(unframe(r.out), replyOf("Success" + name + "->" + sshDir()));

    std::vector<std::string> want = c.args;
    for (std::string& a : want) {
      if (a == "KEY") a = sshDir() + "/" + name;
    }
    EXPECT_EQ(bin_.args(), want) << c.algorithm;

    // ssh-keygen asks twice; both answers are the passphrase.
    EXPECT_EQ(bin_.recorded("answer1"), std::string(kPassphrase) + "\n");
    EXPECT_EQ(bin_.recorded("answer2"), std::string(kPassphrase) + "\n");
    EXPECT_EQ(bin_.recorded("status1"), "0\n");
    EXPECT_EQ(bin_.recorded("status2"), "0\n");

    std::map<std::string, std::string> env = bin_.env();
    EXPECT_EQ(env["SSH_ASKPASS"], enginePath());
    EXPECT_EQ(env["SSH_ASKPASS_REQUIRE"], "force");
    EXPECT_EQ(env["DISPLAY"], ":0");
    EXPECT_EQ(env["HOME"], home_);
    EXPECT_EQ(env.count(std::string(askpass::kVariable)), 1u);

    // The passphrase shows nowhere but in the askpass answers: not in the
    // arguments, the readable environment, the reply or the log.
    for (const std::string& text : {*bin_.recorded("args"), *bin_.recorded("env"), r.out, r.err}) {
      EXPECT_EQ(text.find("pa$$"), std::string::npos);
      EXPECT_EQ(text.find("caf\xc3\xa9"), std::string::npos);
    }
  }
}

TEST_F(GenerateSshTest, KeepsTheUsersDisplayAndReplacesAskpass) {
  RunResult r =
      run({}, {{"DISPLAY", ":5"}, {"SSH_ASKPASS", "/bin/false"}, {"SSH_ASKPASS_REQUIRE", "never"}});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_test->" + sshDir()));
  std::map<std::string, std::string> env = bin_.env();
  EXPECT_EQ(env["DISPLAY"], ":5");
  EXPECT_EQ(env["SSH_ASKPASS"], enginePath());
  EXPECT_EQ(env["SSH_ASKPASS_REQUIRE"], "force");
}

TEST_F(GenerateSshTest, ChildFailures) {
  FakeBin garbage;
  garbage.put("ssh-keygen", "\x7f\x01 not a program\n", 0755);
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string why;
  };
  const Case kCases[] = {
      {{{"FAKE_EXIT", "1"}}, "exit status 1"},
      {{{"FAKE_EXIT", "255"}}, "exit status 255"},
      {{{"FAKE_SIGNAL", "KILL"}}, "signal: killed"},
      {{{"FAKE_SIGNAL", "TERM"}}, "signal: terminated"},
      {{{"PATH", "/nonexistent"}}, "exec: \"ssh-keygen\": executable file not found in $PATH"},
      {{{"PATH", ""}}, "exec: \"ssh-keygen\": executable file not found in $PATH"},
      {{{"PATH", std::nullopt}}, "exec: \"ssh-keygen\": executable file not found in $PATH"},
      {{{"PATH", garbage.pathVar()}}, "exec format error"},
  };
  for (const Case& c : kCases) {
    // valgrind reports a failed exec as exit status 127.
    if (underValgrind() && c.why == "exec format error") continue;
    RunResult r = run({}, c.env);
    EXPECT_EQ(r.exitCode, 0) << c.why;
    EXPECT_EQ(unframe(r.out), replyOf(kFailed)) << c.why;
    EXPECT_NE(plainLog(r.err).find("DBG Failed to generate SSH key: " + c.why + "\n"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(GenerateSshTest, FileNamesOutsideTheFolderAreRefused) {
  for (const std::string name : {"a/b", "../config", "sub/key", "/", ".", ".."}) {
    RunResult r = run({name});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(unframe(r.out), replyOf(kFailed)) << name;
    EXPECT_EQ(plainLog(r.err).find("Failed"), std::string::npos) << r.err;  // nothing logged
    EXPECT_FALSE(bin_.args()) << name;
  }
  EXPECT_TRUE(fs::is_empty(sshDir()));
}

TEST_F(GenerateSshTest, NameWithDotsIsAFileName) {
  RunResult r = run({"...", "ed25519"});
  EXPECT_EQ(unframe(r.out), replyOf("Success...->" + sshDir()));
  ASSERT_TRUE(bin_.args());
  EXPECT_EQ(bin_.args()->back(), sshDir() + "/...");
}

TEST_F(GenerateSshTest, ExistingKeyPathIsLeftAlone) {
  dir_.write("home/.ssh/id_file", "old key");
  fs::create_directory(sshDir() + "/id_folder");
  fs::create_symlink(sshDir() + "/id_file", sshDir() + "/id_link");
  // The key type is looked at only after the path was found free.
  for (const std::string name : {"id_file", "id_folder", "id_link"}) {
    for (const std::string algorithm : {"ed25519", "RSA"}) {
      RunResult r = run({name, algorithm});
      EXPECT_EQ(unframe(r.out), replyOf(kExists)) << name;
      EXPECT_NE(plainLog(r.err).find(std::string("DBG ") + kExists + "\n"), std::string::npos);
      EXPECT_FALSE(bin_.args()) << name;
    }
  }
  EXPECT_EQ(readFile(sshDir() + "/id_file"), "old key");
}

TEST_F(GenerateSshTest, UnsupportedAlgorithm) {
  for (const std::string algorithm : {"RSA", "Ed25519", "dsa", "rsa1"}) {
    RunResult r = run({"id_x", algorithm});
    EXPECT_EQ(unframe(r.out), replyOf("Unsupported algorithm:" + algorithm));
    EXPECT_NE(plainLog(r.err).find("DBG Unsupported algorithm: " + algorithm + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(bin_.args());
  }
}

TEST_F(GenerateSshTest, KeyPathThatCannotBeChecked) {
  fs::remove(sshDir());
  dir_.write("home/.ssh", "a file, not a folder");
  RunResult r = run({"id_x"});
  EXPECT_EQ(unframe(r.out), replyOf("Failed to check if private key file exists:id_x"));
  EXPECT_NE(plainLog(r.err).find("DBG Failed to check if private key file exists: stat " +
                                 sshDir() + "/id_x: not a directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(bin_.args());
}

TEST_F(GenerateSshTest, MissingSshFolderStillRunsTheProgram) {
  fs::remove(sshDir());
  RunResult r = run({"id_x"});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_x->" + sshDir()));
  EXPECT_TRUE(bin_.args());
}

// With all four texts empty the request still reaches the handler.
TEST_F(GenerateSshTest, EmptyFileName) {
  RunResult r = run({"", "", "", ""});
  EXPECT_EQ(unframe(r.out), replyOf(kExists));  // the key path is the SSH folder itself
  fs::remove(sshDir());
  r = run({"", "", "", ""});
  EXPECT_EQ(unframe(r.out), replyOf("Unsupported algorithm:"));
  EXPECT_FALSE(bin_.args());
}

TEST_F(GenerateSshTest, EmptyOrUnsetHome) {
  if (::access("/.ssh", F_OK) == 0) GTEST_SKIP() << "/.ssh exists on this machine";
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    // The stand-in writes nothing; only the arguments are looked at.
    RunResult r = run({"id_x"}, {{"HOME", home}});
    EXPECT_EQ(unframe(r.out), replyOf("Successid_x->/.ssh"));
    ASSERT_TRUE(bin_.args());
    EXPECT_EQ(bin_.args()->back(), "/.ssh/id_x");
  }
}

TEST_F(GenerateSshTest, PassphraseWithALineBreakIsRefused) {
  for (const std::string p : {R"(one\ntwo)", R"(one\r)", R"(a\u0000b)"}) {
    RunResult r = run({"id_x", "ed25519", "256", p});
    EXPECT_EQ(unframe(r.out), replyOf(kFailed)) << p;
    EXPECT_FALSE(bin_.args()) << p;
  }
}

// OpenSSH stores the key unprotected when the askpass answer fails; such a
// key is removed and the request fails.
TEST_F(GenerateSshTest, UnprotectedKeyIsRemoved) {
  const std::string plain = realKey("plain", "");
  RunResult r = run({"id_x"}, {{"FAKE_KEY", plain}});
  EXPECT_EQ(unframe(r.out), replyOf(kFailed));
  EXPECT_NE(plainLog(r.err).find("DBG Failed to generate SSH key: "), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(sshDir() + "/id_x")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(sshDir() + "/id_x.pub")));

  const std::string locked = realKey("locked", "other words");
  r = run({"id_y"}, {{"FAKE_KEY", locked}});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_y->" + sshDir()));
  EXPECT_EQ(readFile(sshDir() + "/id_y"), readFile(locked));
}

// Anything at the key path or at its ".pub" path, a symbolic link included
// (dangling or not), counts as an existing key: nothing is run, and no link
// is written through.
TEST_F(GenerateSshTest, LinksAndPublicKeysCountAsExisting) {
  struct Case {
    std::string name;
    std::function<void(const std::string& key)> setUp;
  };
  const std::string target = dir_.path() + "/target";
  const Case kCases[] = {
      {"pub_only", [](const std::string& k) { std::ofstream(k + ".pub") << "ssh-ed25519 AAAA"; }},
      {"dangling", [&](const std::string& k) { fs::create_symlink(target, k); }},
      {"dangling_pub", [&](const std::string& k) { fs::create_symlink(target, k + ".pub"); }},
      {"to_file",
       [&](const std::string& k) {
         std::ofstream{target + "2"};
         fs::create_symlink(target + "2", k);
       }},
  };
  for (const Case& c : kCases) {
    const std::string key = sshDir() + "/" + c.name;
    c.setUp(key);
    fs::remove(bin_.record() + "/args");
    RunResult r = run({c.name});
    EXPECT_EQ(unframe(r.out), replyOf(kExists)) << c.name;
    EXPECT_NE(plainLog(r.err).find("DBG " + std::string(kExists) + "\n"), std::string::npos);
    EXPECT_FALSE(bin_.args()) << c.name;
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(readFile(target + "2"), "");
}

// Two engines asked for the same name at once run one after the other: one
// key is made, and the second engine finds it.
TEST_F(GenerateSshTest, SameNameAtOnceMakesOneKey) {
  bin_.put("ssh-keygen",
           "#!/bin/sh\n"
           "while [ $# -gt 1 ]; do [ \"$1\" = -f ] && key=$2; shift; done\n"
           "sleep 0.3\n"
           "echo \"$$\" >\"$key\"; echo pub >\"$key.pub\"\n",
           0755);
  for (int round = 0; round < 3; ++round) {
    const std::string name = "id_same" + std::to_string(round);
    RunResult a, b;
    std::thread first([&] { a = run({name, "ed25519", "0", "pw"}); });
    b = run({name, "ed25519", "0", "pw"});
    first.join();
    const std::string success = replyOf("Success" + name + "->" + sshDir());
    std::vector<std::optional<std::string>> replies = {unframe(a.out), unframe(b.out)};
    std::sort(replies.begin(), replies.end());
    std::vector<std::optional<std::string>> want = {replyOf(kExists), success};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(replies, want) << round;
  }
}

// ssh-keygen's standard error is the null device, like its other streams.
TEST_F(GenerateSshTest, StandardErrorIsTheNullDevice) {
  bin_.put("ssh-keygen",
           "#!/bin/sh\n"
           "err=$(readlink /proc/$$/fd/2); out=$(readlink /proc/$$/fd/1)\n"
           "echo \"$err\" >\"$FAKE_RECORD/stderr\"; echo \"$out\" >\"$FAKE_RECORD/stdout\"\n",
           0755);
  RunResult r = run({"id_streams"});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_streams->" + sshDir()));
  EXPECT_EQ(bin_.recorded("stderr"), "/dev/null\n");
  EXPECT_EQ(bin_.recorded("stdout"), "/dev/null\n");
}

}  // namespace
}  // namespace engine::test
