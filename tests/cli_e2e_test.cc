// SPDX-License-Identifier: MIT
// The command line as a user or a browser meets it: which mode runs, what
// reaches stdout and stderr, and the exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_info.h"
#include "engine_runner.h"
#include "manifest.h"

namespace engine::test {
namespace {

constexpr char kProgram[] = "vq-engine";

const std::string kUsage =
    std::string("Usage of ") + kProgram + ":\n" +
    "  -V\tPrint program version\n"
    "  -c value\n"
    "    \tSetup Chrome allowed_origins (with -i)\n"
    "  -i\tInstall Mozilla/Chrome manifests (sudo for system wide)\n"
    "  -m value\n"
    "    \tSetup Mozilla allowed_extensions (with -i)\n"
    "  -r\tUse human readable i/o size\n"
    "  -u\tUninstall Mozilla/Chrome manifests (sudo for system wide)\n"
    "  -url string\n"
    "    \tHostname to resolve (default \"_http._tcp\")\n"
    "  -v\tVerbose mode, display more messages\n";

// A length of 20 and then the end of input: the request step warns and ends
// with status 0, so it shows that the step ran without needing a handler.
const std::string kLengthOnly("\x14\x00\x00\x00", 4);

std::string label(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

RunResult run(std::vector<std::string> args, std::string stdinBytes = kLengthOnly) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = kProgram;
  o.stdinBytes = std::move(stdinBytes);
  return runEngine(o);
}

bool isVersionLine(const std::string& out) {
  const std::string prefix =
      "Vaultquill ENGINE , Version " + std::string(build_info::kPrgVers) + ", Build ";
  if (out.size() != prefix.size() + 8 || out.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + 7; ++i) {
    if (std::string_view("0123456789abcdef").find(out[i]) == std::string_view::npos) return false;
  }
  return out.back() == '\n';
}

// Standard input that never ends: a FIFO that this process also holds open for
// writing, with some bytes already in it. A read by the engine would take the
// bytes (and then wait); the test reads them back to show they are untouched.
class UnreadStdin {
 public:
  explicit UnreadStdin(const std::string& bytes) : bytes_(bytes) {
    path_ = dir_.path() + "/stdin";
    if (::mkfifo(path_.c_str(), 0600) != 0) return;
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~UnreadStdin() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  bool untouched() const {
    std::string back(bytes_.size() + 1, '\0');
    const ssize_t n = ::read(fd_, back.data(), back.size());
    return n == static_cast<ssize_t>(bytes_.size()) && back.substr(0, bytes_.size()) == bytes_;
  }

 private:
  TempDir dir_;
  std::string bytes_;
  std::string path_;
  int fd_ = -1;
};

// The install and uninstall modes must never reach the real system folders:
// they run as an unprivileged user whose HOME is an empty temporary folder
// (as root, "nobody"; otherwise the user running the tests, who has no
// privileges to drop). Returns false when that user cannot run the engine here.
bool runUnprivileged(RunOptions* o, const TempDir& home) {
  if (isRoot()) {
    if (unprivilegedUid() == 0) return false;
    if (::chown(home.path().c_str(), unprivilegedUid(), unprivilegedGid()) != 0) return false;
    o->uid = unprivilegedUid();
    o->gid = unprivilegedGid();
  }
  o->env["HOME"] = home.path();
  o->cwd = home.path();
  RunOptions probe = *o;
  probe.args = {"-V"};
  RunResult r = runEngine(probe);
  return r.exitCode == 0 && isVersionLine(r.out);
}

bool isEmptyDir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_empty(path, ec) && !ec;
}

TEST(CliTest, NoArgumentsRunsTheRequestStepAtWarn) {
  RunResult r = run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(plainLog(r.err), "WRN no input - exit\n");
}

TEST(CliTest, BrowserArgumentsEndParsing) {
  const std::vector<std::vector<std::string>> kCases = {
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "-v", "-x"},
      {"/Library/Application Support/manifest.json", "vaultquill@example.org", "-V"},
      {"-", "-V"},     // a lone dash ends parsing and is left alone
      {"--", "-V"},    // "--" is consumed and ends parsing
      {"--", "-x"},
      {"-v=false"},    // verbose stays off
      {"-url", "-v"},  // -v is the value of -url, not a switch
      {"-url", "anything", "-c", "-V", "-m", "-i"},
      {"-r=0"},
  };
  for (const auto& args : kCases) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << label(args);
    EXPECT_EQ(r.out, "") << label(args);
    EXPECT_EQ(plainLog(r.err), "WRN no input - exit\n") << label(args) << r.err;
  }
}

// With -v the request step's debug lines show; a following "false" is not
// the switch's value.
TEST(CliTest, VerboseFormsTurnDebugLinesOn) {
  const std::vector<std::vector<std::string>> kCases = {
      {"-v"}, {"--v"}, {"-v", "false"}, {"-v=1"}, {"-v=True", "-r=false"}, {"-v", "chrome-extension://x/"},
  };
  for (const auto& args : kCases) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << label(args);
    EXPECT_EQ(r.out, "") << label(args);
    EXPECT_EQ(plainLog(r.err), "DBG expect 20 message bytes\nWRN no input - exit\n") << label(args);
  }
}

TEST(CliTest, VersionPrintsOneLineAndReadsNothing) {
  const std::vector<std::vector<std::string>> kCases = {
      {"-V"}, {"--V"}, {"-V=true"}, {"-V", "-r"}, {"-r", "-V"}, {"-V", "-v"},
      {"-url", "x", "-c", "a", "-m", "b", "-V"},
  };
  for (const auto& args : kCases) {
    UnreadStdin in(std::string("\x12\x00\x00\x00{\"cmd\":\"GetPaths\"}", 22));
    ASSERT_TRUE(in.ready());
    RunOptions o;
    o.args = args;
    o.stdinPath = in.path();
    o.timeoutSeconds = 20;
    RunResult r = runEngine(o);
    EXPECT_FALSE(r.timedOut) << label(args);
    EXPECT_EQ(r.exitCode, 0) << label(args);
    EXPECT_TRUE(isVersionLine(r.out)) << label(args) << r.out;
    EXPECT_EQ(r.err, "") << label(args);
    EXPECT_TRUE(in.untouched()) << label(args);
  }
}

TEST(CliTest, VersionLineIgnoresAFailedWrite) {
  TempDir dir;
  RunOptions o;
  o.args = {"-V"};
  o.stdoutPath = dir.write("out", "");
  o.stdoutReadOnly = true;
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CliTest, ReadableAloneReadsNothingAndExitsZero) {
  UnreadStdin in(std::string("\x12\x00\x00\x00{\"cmd\":\"GetPaths\"}", 22));
  ASSERT_TRUE(in.ready());
  RunOptions o;
  o.args = {"-r"};
  o.stdinPath = in.path();
  o.timeoutSeconds = 20;
  RunResult r = runEngine(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(in.untouched());
}

TEST(CliTest, HelpWritesUsageAndExitsZero) {
  const std::vector<std::vector<std::string>> kCases = {
      {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"-help=x"}, {"-V", "-h"}, {"-i", "-help", "-x"},
  };
  for (const auto& args : kCases) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << label(args);
    EXPECT_EQ(r.out, "") << label(args);
    EXPECT_EQ(r.err, kUsage) << label(args);
  }
}

TEST(CliTest, WrongArgumentsExitTwoWithMessageAndUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{"-url"}, "flag needs an argument: -url"},
      {{"-v", "-c"}, "flag needs an argument: -c"},
      {{"-i=yes"}, "invalid boolean value \"yes\" for -i: parse error"},
      {{"-V", "-v=on"}, "invalid boolean value \"on\" for -v: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-V", "-x"}, "flag provided but not defined: -x"},
      {{"-verbose"}, "flag provided but not defined: -verbose"},
  };
  for (const Case& c : kCases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 2) << label(c.args);
    EXPECT_EQ(r.out, "") << label(c.args);
    EXPECT_EQ(r.err, c.message + "\n" + kUsage) << label(c.args);
  }
}

TEST(CliTest, WrongArgumentAfterInstallInstallsNothing) {
  TempDir home;
  RunOptions o;
  if (!runUnprivileged(&o, home)) GTEST_SKIP() << "no unprivileged user can run the engine here";
  o.args = {"-i", "-x"};
  o.argv0 = kProgram;
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "flag provided but not defined: -x\n" + kUsage);
  EXPECT_TRUE(isEmptyDir(home.path()));
}

size_t manifestCount(const std::string& home) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".json") ++n;
  }
  return n;
}

// Only the first mode that applies runs: -i before -u before -V. The effect
// shows in HOME (a manifest for each of the engine's rows written, or none
// left) and in the missing version line.
TEST(CliTest, ModeOrderInstallUninstallVersion) {
  const size_t all = installOrder(builtManifestLayout()).size();
  struct Case {
    std::vector<std::string> args;
    bool installedBefore;
    size_t manifestsAfter;
  };
  const Case kCases[] = {
      {{"-V", "-i"}, false, all},      {{"-i", "-V"}, false, all},     {{"-i", "-u"}, false, all},
      {{"-u", "-i"}, true, all},       {{"-u", "-V"}, true, 0},        {{"-V", "-u"}, true, 0},
      {{"-V", "-r", "-i"}, false, all}, {{"-r", "-u"}, true, 0},
  };
  for (const Case& c : kCases) {
    TempDir home;
    RunOptions o;
    if (!runUnprivileged(&o, home)) GTEST_SKIP() << "no unprivileged user can run the engine here";
    if (c.installedBefore) {
      o.args = {"-i"};
      ASSERT_EQ(runEngine(o).exitCode, 0) << label(c.args);
      ASSERT_EQ(manifestCount(home.path()), all) << label(c.args);
    }
    o.args = c.args;
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 0) << label(c.args) << r.err;
    EXPECT_EQ(r.out, "") << label(c.args);
    EXPECT_EQ(r.err, "") << label(c.args);
    EXPECT_EQ(manifestCount(home.path()), c.manifestsAfter) << label(c.args);
  }
}

TEST(CliTest, FatalEventExitsOneEvenWithStderrClosed) {
  RunOptions o;
  o.stdinBytes = std::string("\x02\x00", 2);  // the input ends inside the length
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(plainLog(r.err), "FTL Failed to read command error=\"unexpected EOF\"\n");

  o.closeStderr = true;
  r = runEngine(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, "");
}

TEST(CliTest, LogLineToAClosedPipeEndsBySigpipe) {
  for (bool ignored : {false, true}) {
    RunOptions o;
    o.stdinBytes = std::string("\x02\x00", 2);
    o.closeStderrReader = true;
    o.ignoreSigpipe = ignored;  // whatever the parent left behind
    RunResult r = runEngine(o);
    EXPECT_EQ(r.signal, SIGPIPE) << "inherited ignore: " << ignored;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace engine::test
