// SPDX-License-Identifier: MIT
// vaultquillctl call, run as a user would run it: the engine started as each
// browser starts it, the request and the reply as they pass, and what is shown
// of what the engine and the manifests say.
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

TEST(CtlCallTest, ReplyIsPrettyPrintedWithItsLength) {
  TempDir home;
  TempDir empty;
  RunResult r = ctl({"call", "--engine", ENGINE_PATH,
                     R"({"cmd":"GetCredentials","url":"x","directory":")" + empty.path() + "\"}"},
                    home.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("reply: 4 bytes\nnull\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exit status 0 after "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Chromium and Firefox pass this reply"), std::string::npos) << r.out;
}

TEST(CtlCallTest, NoReplySaysWhatEachBrowserShows) {
  TempDir home;
  TempDir keys;
  // Storing a key succeeds without a reply.
  RunResult r = ctl({"call", "--engine", ENGINE_PATH,
                     R"({"cmd":"ExportExternalKey","key":"k","directory":")" + keys.path() + "\"}"},
                    home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("reply: none\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exit status 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Chromium reports \"Native host has exited.\", Firefox \"An unexpected "
                       "error occurred\""),
            std::string::npos)
      << r.out;
}

TEST(CtlCallTest, FatalExitShowsTheEngineLog) {
  TempDir home;
  RunResult r = ctl({"call", "--engine", ENGINE_PATH, R"({"cmd":"NoSuchCommand"})"}, home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("engine log:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unknown command - exit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exit status 1 after"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Native host has exited."), std::string::npos) << r.out;
}

// The engine's log as call shows it: as the engine wrote it on a terminal;
// without colour codes and blank lines into a pipe or file, or with NO_COLOR
// set. vaultquillctl's own log lines (register's) follow the same rule.
TEST(CtlCallTest, LogIsPlainUnlessShownOnATerminal) {
  TempDir home;
  TempDir bin;
  const std::string engine = writeScript(
      bin, "loud",
      "printf '\\033[90m10:00:00\\033[0m \\033[31mWRN\\033[0m first\\n\\n' >&2\n"
      "printf '\\033[90m10:00:01\\033[0m \\033[1m\\033[31mERR\\033[0m\\033[0m second\\n' >&2\n"
      "exit 1\n");
  const std::string plain =
      "engine log:\n  10:00:00 WRN first\n  10:00:01 ERR second\nexit status 1";
  RunResult piped = ctl({"call", "--engine", engine, "{}"}, home.path());
  EXPECT_NE(piped.out.find(plain), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;

  RunResult reg = ctl({"register", "--browser", "brave", "--engine", ENGINE_PATH}, home.path());
  EXPECT_EQ(reg.exitCode, 0) << reg.err;
  EXPECT_NE(reg.err.find(" INF Created manifest " + home.path()), std::string::npos) << reg.err;
  EXPECT_EQ(reg.err.find('\x1b'), std::string::npos) << reg.err;
  EXPECT_EQ(reg.err.find("\n\n"), std::string::npos) << reg.err;

  // On a terminal (script(1) gives it one), the colours stay unless NO_COLOR
  // is set.
  if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "needs script(1)";
  for (const char* noColor : {"", "1"}) {
    RunOptions o;
    o.program = "/usr/bin/script";
    o.args = {"-q", "-e", "-c", std::string(CTL_PATH) + " call --engine " + engine + " {}",
              "/dev/null"};
    o.env["HOME"] = home.path();
    o.env["NO_COLOR"] = *noColor ? std::optional<std::string>(noColor) : std::nullopt;
    RunResult tty = runEngine(o);
    const bool coloured = tty.out.find("\x1b[31mWRN") != std::string::npos;
    EXPECT_EQ(coloured, *noColor == '\0') << "NO_COLOR=" << noColor << "\n" << tty.out;
    if (!coloured) {
      EXPECT_NE(tty.out.find("  10:00:00 WRN first\r\n  10:00:01"), std::string::npos) << tty.out;
    }
  }
}

// What vaultquillctl prints from a manifest or a child reaches the terminal
// as text: a window-title change and a screen clear in a manifest's "path",
// in an engine's log and in a reply that is not JSON are shown escaped, in
// doctor's report and in call's, piped or on a terminal.
TEST(CtlOutputTest, ControlCharactersFromManifestsAndChildrenAreShownEscaped) {
  const std::string raw = "\x1b]0;pwned\x07\x1b[2J";
  const std::string shown = "\\x1b]0;pwned\\x07\\x1b[2J";
  const auto holdsControls = [](const std::string& text) {
    for (const char c : text) {
      if (c == '\x1b' || c == '\x07') return true;
    }
    return false;
  };
  TempDir home;
  TempDir bin;
  const std::string folder = home.path() + "/.config/chromium/NativeMessagingHosts";
  fs::create_directories(folder);
  const std::string named = "/nonexistent/x\\u001b]0;pwned\\u0007\\u001b[2J/engine";
  std::ofstream(folder + "/" + kName)
      << "{\"name\": \"" << build_info::kHostIdentifier << "\", \"description\": \"d\", "
      << "\"path\": \"" << named << "\", \"type\": \"stdio\", \"allowed_origins\": "
      << "[\"chrome-extension://" << build_info::kChrAllow[0] << "/\"]}";
  // An engine whose log and reply carry the same sequences.
  const std::string loud =
      writeScript(bin, "loud",
                  "printf 'WRN folder /tmp/a\\033]0;pwned\\007\\033[2J\\n' >&2\n"
                  "printf '\\016\\000\\000\\000\\033]0;pwned\\007\\033[2J'\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  const Row kRows[] = {
      {"doctor's report of the manifest", {"doctor", "--browser", "chromium"}},
      {"call starting the engine the manifest names", {"call", "{}"}},
      {"call showing the engine's log and reply", {"call", "--engine", loud, "{}"}},
  };
  for (const Row& row : kRows) {
    RunResult r = ctl(row.args, home.path());
    EXPECT_FALSE(holdsControls(r.out)) << row.name << "\n" << r.out;
    EXPECT_FALSE(holdsControls(r.err)) << row.name << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << row.name << "\n" << r.out << r.err;
  }
  // On a terminal too, where the engine log's colours pass.
  if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "needs script(1)";
  RunOptions o;
  o.program = "/usr/bin/script";
  o.args = {"-q", "-e", "-c", std::string(CTL_PATH) + " call --engine " + loud + " {}",
            "/dev/null"};
  o.env["HOME"] = home.path();
  RunResult tty = runEngine(o);
  EXPECT_FALSE(holdsControls(tty.out)) << tty.out;
  EXPECT_NE(tty.out.find("folder /tmp/a" + shown), std::string::npos) << tty.out;
  // The engine's own notices, when it runs by itself, are not touched.
  RunOptions direct;
  direct.program = loud;
  EXPECT_NE(runEngine(direct).err.find(raw), std::string::npos);
}

TEST(CtlCallTest, ReplyOverOneMebibyteIsDroppedByBoth) {
  TempDir home;
  TempDir keys;
  keys.write("ExternalKey.vqkf", std::string((1 << 20) + 100, 'k'));
  const std::string request = R"({"cmd":"GetExternalKey","directory":")" + keys.path() + "\"}";
  RunResult r = ctl({"call", "--engine", ENGINE_PATH, request}, home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("reply: 1048693 bytes"), std::string::npos) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("over the 1 MiB (1048576 bytes) both accept: dropped by both"),
            std::string::npos);

  // --raw hands over the frame itself; the report goes to stderr.
  RunResult raw = ctl({"call", "--raw", "--engine", ENGINE_PATH, request}, home.path());
  std::optional<std::string> body = unframe(raw.out);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->size(), 1048693u);
  EXPECT_NE(raw.err.find("dropped by both"), std::string::npos);
}

TEST(CtlCallTest, RequestFromStdinIsFramedExactlyAsGiven) {
  TempDir home;
  TempDir bin;
  // The fake engine echoes its request back as its reply, frame included.
  const std::string echo = writeScript(bin, "echo-engine", "cat\n");
  const std::string body = "  {\"cmd\" : \"GetPaths\"}\n";
  RunResult r = ctl({"call", "--raw", "--engine", echo, "-"}, home.path(), body);
  EXPECT_EQ(r.out, frame(body));
  EXPECT_NE(r.err.find("request: " + std::to_string(body.size()) + " bytes"), std::string::npos);
}

TEST(CtlCallTest, OddParentStatesDoNotReachTheEngine) {
  TempDir home;
  TempDir bin;
  // The fake engine echoes its request back as its reply.
  const std::string echo = writeScript(bin, "echo-engine", "cat\n");
  struct Row {
    const char* name;
    bool closeStdin;
    std::vector<int> ignore;
  };
  for (const Row& row :
       {Row{"standard input closed", true, {}}, Row{"SIGCHLD ignored", false, {SIGCHLD}}}) {
    RunOptions o;
    o.program = CTL_PATH;
    o.args = {"call", "--engine", echo, R"({"cmd":"GetPaths"})"};
    o.env["HOME"] = home.path();
    o.closeStdin = row.closeStdin;
    o.ignoreSignals = row.ignore;
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 0) << row.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("reply: 18 bytes\n{\n  \"cmd\": \"GetPaths\"\n}\n"), std::string::npos)
        << row.name << "\n"
        << r.out << r.err;
  }
}

TEST(CtlCallTest, StartsTheEngineAsEachBrowserDoes) {
  // The registration it finds must be the test's: ctl() hides the machine's
  // own system-wide manifests in a private mount namespace.
  if (::getuid() != 0 && !canHidePrivateSystem()) GTEST_SKIP() << kNeedsNamespaces;
  TempDir home;
  TempDir bin;
  // Reports its working folder and arguments on stderr, then replies null.
  const std::string spy = writeScript(
      bin, "spy", "echo \"cwd=$(pwd) args=$*\" >&2\nprintf '\\004\\000\\000\\000null'\n");
  const std::string folder = fs::canonical(bin.path()).string();

  // The default, a kind, or a browser's name, which stands for its kind.
  for (const std::vector<std::string>& as :
       std::vector<std::vector<std::string>>{{}, {"--as", "chrome"}, {"--as", "chromium"}}) {
    std::vector<std::string> args = {
        "call", "--engine", spy, "--id", "abcdefghijklmnopabcdefghijklmnop", "{}"};
    args.insert(args.begin() + 1, as.begin(), as.end());
    RunResult chrome = ctl(args, home.path());
    EXPECT_EQ(chrome.exitCode, 0) << chrome.out << chrome.err;
    EXPECT_NE(chrome.out.find("cwd=" + folder +
                              " args=chrome-extension://"
                              "abcdefghijklmnopabcdefghijklmnop/"),
              std::string::npos)
        << chrome.out;
  }

  for (const char* as : {"firefox", "librewolf"}) {
    RunResult firefox =
        ctl({"call", "--engine", spy, "--as", as, "--id", "me@example.org", "{}"}, home.path());
    EXPECT_EQ(firefox.exitCode, 0) << as << "\n" << firefox.out << firefox.err;
    EXPECT_NE(firefox.out.find("args=" + home.path() + "/.mozilla/native-messaging-hosts/" + kName +
                               " me@example.org"),
              std::string::npos)
        << firefox.out;
  }
}

TEST(CtlCallTest, WithoutEngineUsesTheRegisteredOne) {
  // The registration it finds must be the test's: ctl() hides the machine's
  // own system-wide manifests in a private mount namespace.
  if (::getuid() != 0 && !canHidePrivateSystem()) GTEST_SKIP() << kNeedsNamespaces;
  TempDir home;
  TempDir bin;
  const std::string spy = writeScript(
      bin, "vaultquill-engine", "echo registered-one >&2\nprintf '\\004\\000\\000\\000null'\n");
  RunResult reg = ctl({"register", "--browser", "chromium", "--engine", spy}, home.path());
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  RunResult r = ctl({"call", "{}"}, home.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("registered-one"), std::string::npos) << r.out;

  // An engine that cannot start is a failure with the browser's message.
  RunResult missing = ctl({"call", "--engine", bin.path() + "/nothing", "{}"}, home.path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Chromium reports \"Specified native messaging host not found.\""),
            std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace engine::test
