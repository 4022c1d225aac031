// SPDX-License-Identifier: MIT
// The process state the engine is started with: core files, the dumpable
// flag, inherited signal dispositions and masks, closed standard descriptors.
// A stand-in find looks at its parent, the engine, through /proc while the
// engine waits for it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine_runner.h"
#include "fakes/fake_bin.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// Records what /proc shows of the parent process, then prints one folder.
constexpr char kInspector[] =
    "#!/bin/sh\n"
    "p=/proc/$PPID\n"
    "grep '^Max core file size' $p/limits >\"$FAKE_RECORD/core\"\n"
    "if cat $p/environ >/dev/null 2>&1; then echo readable; else echo closed; fi "
    ">\"$FAKE_RECORD/memory\"\n"
    "grep -E '^Sig(Blk|Ign):' $p/status >\"$FAKE_RECORD/signals\"\n"
    "for n in 0 1 2; do\n"
    "  echo \"$(readlink $p/fd/$n) $(grep '^flags' $p/fdinfo/$n | awk '{print $2}')\" "
    "  >\"$FAKE_RECORD/fd$n\"\n"
    "done\n"
    "echo /media\n";

uint64_t hexField(const std::string& text, const std::string& name) {
  size_t at = text.find(name + ":");
  if (at == std::string::npos) return ~uint64_t{0};
  return std::stoull(text.substr(at + name.size() + 1), nullptr, 16);
}

uint64_t bit(int signal) { return uint64_t{1} << (signal - 1); }

class ProcessStateTest : public ::testing::Test {
 protected:
  ProcessStateTest() {
    bin_.put("find", kInspector, 0755);
    // The engine may run as nobody.
    ::chmod(bin_.record().c_str(), 0777);
  }

  RunResult run(RunOptions o, const std::string& body = R"({"cmd":"GetPaths"})") {
    o.stdinBytes = frame(body);
    o.env["PATH"] = bin_.pathVar();
    o.env["FAKE_RECORD"] = bin_.record();
    return runEngine(o);
  }
  std::string recorded(const std::string& name) const {
    return bin_.recorded(name).value_or("<missing>");
  }

  FakeBin bin_;
};

// Whatever the parent left, the engine writes no core file, is not dumpable
// (other processes of its user cannot read its memory or environment),
// takes the default action for SIGCHLD, ignores the
// terminal stop signals and blocks nothing.
TEST_F(ProcessStateTest, NoCoreNotDumpableAndSignalsReset) {
  // The engine's child inspects it as a process of the same user: as root,
  // both run as "nobody" (root may read any process).
  RunOptions o;
  if (isRoot()) {
    o.uid = unprivilegedUid();
    o.gid = unprivilegedGid();
  }
  o.ignoreSignals = {SIGCHLD, SIGPIPE};
  o.blockSignals = {SIGPIPE, SIGCHLD, SIGTERM, SIGINT};
  RunResult r = run(o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(unframe(r.out), "{\n  \"path\": [\n    \"/media\",\n    \"\"\n  ]\n}");

  std::istringstream core(recorded("core"));
  std::string word, soft, hard;
  for (int i = 0; i < 4; ++i) core >> word;  // "Max core file size"
  core >> soft >> hard;
  EXPECT_EQ(soft, "0") << recorded("core");
  if (o.uid != 0 || !isRoot()) {
    EXPECT_EQ(recorded("memory"), "closed\n");
  }

  const std::string signals = recorded("signals");
  EXPECT_EQ(hexField(signals, "SigBlk"), 0u) << signals;
  const uint64_t ignored = hexField(signals, "SigIgn");
  EXPECT_EQ(ignored & (bit(SIGCHLD) | bit(SIGPIPE)), 0u) << signals;
  EXPECT_EQ(ignored & (bit(SIGTTIN) | bit(SIGTTOU)), bit(SIGTTIN) | bit(SIGTTOU)) << signals;
}

// Started with SIGCHLD ignored, the children's ends are still seen: the
// folder list comes back, and a key made by ssh-keygen is reported.
TEST_F(ProcessStateTest, IgnoredSigchldStillWaitsForChildren) {
  RunOptions o;
  o.ignoreSignals = {SIGCHLD};
  RunResult r = run(o);
  EXPECT_EQ(unframe(r.out), "{\n  \"path\": [\n    \"/media\",\n    \"\"\n  ]\n}") << r.err;
  EXPECT_EQ(r.err, "");

  TempDir home;
  fs::create_directory(home.path() + "/.ssh");
  FakeBin keygen;
  keygen.install("ssh-keygen", "ssh-keygen");
  RunOptions k;
  k.ignoreSignals = {SIGCHLD};
  k.stdinBytes = frame(R"({"cmd":"GenerateSSH","fileName":"id","Algorithm":"ed25519","bits":"256","passphrase":"pw"})");
  k.env = {{"PATH", keygen.pathVar()}, {"HOME", home.path()}, {"FAKE_RECORD", keygen.record()}};
  r = runEngine(k);
  EXPECT_EQ(unframe(r.out), "{\n  \"value\": \"Successid-\\u003e" + home.path() + "/.ssh\"\n}")
      << r.err;
}

// A closed standard descriptor is filled with the null device, so no file
// the engine opens takes its number: 0 for writing only (reading it fails as
// before), 1 and 2 for reading only (writing them fails as before).
TEST_F(ProcessStateTest, ClosedStandardDescriptorsAreFilled) {
  NEEDS_ROOT();  // the descriptors of a process that is not dumpable
  {
    RunOptions o;
    o.closeStdout = false;
    o.closeStdoutFd = true;
    run(o);
    // O_RDONLY, with O_LARGEFILE on some systems.
    EXPECT_EQ(recorded("fd1").substr(0, 10), "/dev/null ") << recorded("fd1");
    EXPECT_EQ(std::stoi(recorded("fd1").substr(10), nullptr, 8) & 3, 0) << recorded("fd1");
  }
  {
    RunOptions o;
    o.closeStderr = true;
    RunResult r = run(o);
    EXPECT_EQ(recorded("fd2").substr(0, 10), "/dev/null ") << recorded("fd2");
    EXPECT_EQ(std::stoi(recorded("fd2").substr(10), nullptr, 8) & 3, 0) << recorded("fd2");
    EXPECT_TRUE(unframe(r.out));
  }
  {
    // Nothing can be read: the same fatal line as with no descriptor 0.
    RunOptions o;
    o.closeStdin = true;
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(plainLog(r.err).find("FTL Failed to read command error=\"read: bad file descriptor\""),
              std::string::npos)
        << r.err;
  }
}

// A key file stored while descriptor 1 or 2 is closed holds exactly the key,
// however much the engine logs meanwhile.
TEST_F(ProcessStateTest, KeyFileStoredWithClosedDescriptors) {
  for (int closed : {1, 2}) {
    TempDir dir;
    RunOptions o;
    o.args = {"-v"};
    o.closeStdoutFd = closed == 1;
    o.closeStderr = closed == 2;
    o.stdinBytes = frame(R"({"cmd":"ExportExternalKey","directory":")" + dir.path() +
                         R"(","key":"the-key"})");
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 0) << closed << r.err;
    EXPECT_EQ(readFile(dir.path() + "/ExternalKey.vqkf"), "the-key") << closed;
  }
}

}  // namespace
}  // namespace engine::test
