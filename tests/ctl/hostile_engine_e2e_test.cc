// SPDX-License-Identifier: MIT
// vaultquillctl against engines that misbehave: ones that never end, that
// leave children behind, that flood their log or reply with a pathological
// but valid message. Whatever the engine does, vaultquillctl ends by its time
// limit, with bounded memory and a report of what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "build_info.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

// Room for vaultquillctl itself and the head of what it keeps, far below
// what an unbounded log or a reply re-indented with its depth would take.
constexpr size_t kMemoryLimit = size_t{256} << 20;

std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Runs vaultquillctl with a temporary HOME; the runner's own limit only
// catches a vaultquillctl that hangs.
RunResult ctl(const std::vector<std::string>& args, const TempDir& home, size_t memoryLimit = 0) {
  RunOptions o;
  o.program = CTL_PATH;
  o.args = args;
  o.env["HOME"] = home.path();
  o.timeoutSeconds = 60;
  o.memoryLimit = memoryLimit;
  return runEngine(o);
}

// Whether the process is alive (a zombie left to an init that does not reap
// counts as gone).
bool alive(const std::string& pidText) {
  std::ifstream stat("/proc/" + pidText + "/stat");
  std::string line;
  if (pidText.empty() || !std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
         line[close + 2] != 'X';
}

// Whether the process outlives a kill sent to it: a killed process goes
// once it is next scheduled, which may be just after the killer returns.
bool survives(const std::string& pidText) {
  for (int i = 0; i < 500 && alive(pidText); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return alive(pidText);
}

TEST(CtlHostileEngineTest, TimeLimitCoversTheWholeRun) {
  TempDir home;
  TempDir bin;
  const std::string pidFile = bin.path() + "/child.pid";
  struct Case {
    const char* name;
    std::string body;
    int exitCode;  // 0: the reply came before the limit, and the browsers pass it
  };
  const Case kCases[] = {
      {"closes its output and sleeps", "exec >&- 2>&-\nexec sleep 300\n", 1},
      {"leaves a child writing to its log",
       "(while :; do echo noise >&2; done) &\necho $! > " + pidFile + "\nexit 0\n", 1},
      {"leaves a child holding its reply open", "sleep 300 &\necho $! > " + pidFile +
                                                    "\nprintf '\\004\\000\\000\\000null'\n", 0},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove(pidFile);
    const std::string engine = writeScript(bin, "engine", c.body);
    RunResult r = ctl({"call", "--timeout", "2", "--engine", engine, "{}"}, home);
    ASSERT_FALSE(r.timedOut) << c.name << ": vaultquillctl did not end";
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("no end within the time limit (killed)"), std::string::npos)
        << c.name << "\n" << r.out.substr(0, 2000);
    // What the engine started went with it.
    const std::string child = readFile(pidFile).value_or("");
    EXPECT_FALSE(survives(child.substr(0, child.find('\n')))) << c.name;
  }

  // doctor's round trip runs under the same limit.
  const std::string folder = home.path() + "/.config/chromium/NativeMessagingHosts";
  std::filesystem::create_directories(folder);
  const std::string mute = writeScript(bin, "mute", "exec >&- 2>&-\nexec sleep 300\n");
  home.write(".config/chromium/NativeMessagingHosts/" + std::string(build_info::kHostIdentifier) +
                 ".json",
             "{\"name\": \"" + std::string(build_info::kHostIdentifier) +
                 "\", \"description\": \"d\", \"path\": \"" + mute +
                 "\", \"type\": \"stdio\", \"allowed_origins\": [\"chrome-extension://" +
                 std::string(build_info::kChrAllow[0]) + "/\"]}");
  RunResult doctor = ctl({"doctor", "--browser", "chromium", "--timeout", "2"}, home);
  ASSERT_FALSE(doctor.timedOut) << "doctor did not end";
  EXPECT_NE(doctor.out.find("the engine gave no reply within 2 s"), std::string::npos)
      << doctor.out;
}

TEST(CtlHostileEngineTest, MemoryStaysBoundedWhateverTheEngineSends) {
  if (kSanitized) GTEST_SKIP() << "memory limits do not apply under AddressSanitizer";
  TempDir home;
  TempDir bin;

  // A log without end: a head of it is shown, with how much was dropped.
  const std::string flood = writeScript(bin, "flood", "exec yes vaultquill-noise >&2\n");
  RunResult log = ctl({"call", "--timeout", "3", "--engine", flood, "{}"}, home, kMemoryLimit);
  EXPECT_EQ(log.signal, 0) << log.err;
  EXPECT_EQ(log.exitCode, 1) << log.err;
  EXPECT_NE(log.out.find("engine log:\n  vaultquill-noise\n"), std::string::npos);
  EXPECT_NE(log.out.find(" more bytes of log dropped)\n"), std::string::npos)
      << log.out.substr(log.out.size() > 2000 ? log.out.size() - 2000 : 0);
  EXPECT_LT(log.out.size(), size_t{1} << 20);

  // A valid reply nested 200,000 deep: shown, in a text that grows with the
  // reply, not with the square of its depth.
  const std::string deep = writeScript(
      bin, "deep",
      "printf '\\200\\032\\006\\000'\n"
      "head -c 200000 /dev/zero | tr '\\0' '['\nhead -c 200000 /dev/zero | tr '\\0' ']'\n");
  RunResult nested = ctl({"call", "--engine", deep, "{}"}, home, kMemoryLimit);
  EXPECT_EQ(nested.signal, 0) << nested.err;
  EXPECT_EQ(nested.exitCode, 0) << nested.err;
  EXPECT_NE(nested.out.find("reply: 400000 bytes\n["), std::string::npos)
      << nested.out.substr(0, 300);
  EXPECT_LT(nested.out.size(), size_t{4} << 20);

  // A reply frame of 300 MiB: its length and head are shown, the rest is
  // read and counted, and the engine ends on its own.
  const std::string huge = writeScript(
      bin, "huge", "printf '\\000\\000\\300\\022'\nhead -c 314572800 /dev/zero\n");
  RunResult big = ctl({"call", "--engine", huge, "{}"}, home, kMemoryLimit);
  EXPECT_EQ(big.signal, 0) << big.err;
  EXPECT_EQ(big.exitCode, 1) << big.err;
  EXPECT_NE(big.out.find("reply: 314572800 bytes\n"), std::string::npos) << big.out.substr(0, 300);
  EXPECT_NE(big.out.find("dropped: 313458692 bytes of the engine's output past the first "
                         "1114112 (a browser takes a reply of at most 1 MiB)\n"),
            std::string::npos)
      << big.out.substr(big.out.size() > 2000 ? big.out.size() - 2000 : 0);
  EXPECT_NE(big.out.find("exit status 0"), std::string::npos);
  EXPECT_NE(big.out.find("dropped by both"), std::string::npos);

  // A request without end on standard input is read no further than the
  // 64 MiB a browser sends, and not sent.
  RunOptions o;
  o.program = CTL_PATH;
  o.args = {"call", "--engine", deep, "-"};
  o.env["HOME"] = home.path();
  o.stdinPath = "/dev/zero";
  o.memoryLimit = kMemoryLimit;
  RunResult endless = runEngine(o);
  EXPECT_EQ(endless.signal, 0) << endless.err;
  EXPECT_EQ(endless.exitCode, 1) << endless.err;
  EXPECT_EQ(endless.err,
            "vaultquillctl: cannot read the request: it is over the 67108864 bytes (64 MiB) a "
            "browser sends at most; nothing was sent\n");
}

}  // namespace
}  // namespace engine::test
