// SPDX-License-Identifier: MIT
#include "os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

namespace engine::os {
namespace {

// Sets PATH for one test and puts the old value back afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const char* value) {
    if (const char* old = ::getenv("PATH")) old_ = old;
    if (value) ::setenv("PATH", value, 1);
    else ::unsetenv("PATH");
  }
  ~ScopedPath() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> old_;
};

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-proc-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const std::string& content, mode_t mode) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    ::chmod(p.c_str(), mode);
    return p;
  }

 private:
  std::string path_;
};

// Runs a shell command line through the runner (the runner itself has no shell).
Status sh(const std::string& script, ChildExit* exit, ChildOutput output = ChildOutput::kCapture) {
  ChildProgram child;
  child.argv = {"sh", "-c", script};
  child.output = output;
  return runChild(child, exit);
}

TEST(RunChildTest, ExitStatusAndOutput) {
  struct Case {
    std::string script;
    std::string wantText;  // empty: success
    int wantCode;
    std::string wantOut;
  };
  const Case kCases[] = {
      {"printf 'a\\nb'", "", 0, "a\nb"},
      {"printf out; exit 1", "exit status 1", 1, "out"},  // output is kept for the caller
      {"exit 3", "exit status 3", 3, ""},
      {"exit 255", "exit status 255", 255, ""},
      {"echo err >&2", "", 0, ""},  // stderr never shows up in the output
  };
  for (const Case& c : kCases) {
    ChildExit exit;
    Status s = sh(c.script, &exit);
    EXPECT_EQ(s.ok() ? "" : s.text(), c.wantText) << c.script;
    EXPECT_EQ(exit.exitCode, c.wantCode) << c.script;
    EXPECT_EQ(exit.signal, 0) << c.script;
    EXPECT_EQ(exit.output, c.wantOut) << c.script;
  }
}

TEST(RunChildTest, Signals) {
  struct Case {
    const char* name;
    int signal;
    const char* want;
  };
  const Case kCases[] = {
      {"KILL", SIGKILL, "signal: killed"},
      {"TERM", SIGTERM, "signal: terminated"},
      {"INT", SIGINT, "signal: interrupt"},
      {"SEGV", SIGSEGV, "signal: segmentation fault"},
  };
  for (const Case& c : kCases) {
    ChildExit exit;
    Status s = sh(std::string("printf x; kill -") + c.name + " $$", &exit);
    EXPECT_EQ(s.text(), c.want);
    EXPECT_EQ(exit.signal, c.signal);
  }
}

TEST(RunChildTest, SignalTexts) {
  EXPECT_EQ(signalText(SIGHUP), "hangup");
  EXPECT_EQ(signalText(SIGPIPE), "broken pipe");
  EXPECT_EQ(signalText(SIGABRT), "aborted");
  EXPECT_EQ(signalText(SIGUSR1), "user defined signal 1");
  EXPECT_EQ(signalText(1000), "signal 1000");
}

// A child that fills both pipes far beyond their buffers, alternating, would
// stall for ever if either were read only after the other.
TEST(RunChildTest, BothPipesFull) {
  ChildExit exit;
  Status s = sh(
      "head -c 3000000 /dev/zero >&2; head -c 4000000 /dev/zero; "
      "head -c 3000000 /dev/zero >&2; printf end",
      &exit);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(exit.output.size(), 4000003u);
  EXPECT_EQ(exit.output.substr(exit.output.size() - 3), "end");
}

TEST(RunChildTest, DiscardedOutputIsNotKept) {
  ChildExit exit;
  Status s = sh("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2", &exit,
                ChildOutput::kDiscard);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(exit.output, "");
}

TEST(RunChildTest, StandardDescriptorsOnly) {
  // A descriptor the engine left open without close-on-exec must not reach
  // the child either.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  int leakyPipe[2];
  ASSERT_EQ(::pipe(leakyPipe), 0);
  ChildExit exit;
  Status s = sh("ls /proc/$$/fd; readlink /proc/$$/fd/0", &exit);
  ::close(leaky);
  ::close(leakyPipe[0]);
  ::close(leakyPipe[1]);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(exit.output, "0\n1\n2\n/dev/null\n");
}

TEST(RunChildTest, GivenEnvironmentOnly) {
  ChildProgram child;
  child.argv = {"sh", "-c", "printf '%s|%s' \"$ONE\" \"${HOME-unset}\""};
  child.output = ChildOutput::kCapture;
  child.env = std::vector<std::string>{"ONE=1 2"};
  ChildExit exit;
  ASSERT_TRUE(runChild(child, &exit).ok());
  EXPECT_EQ(exit.output, "1 2|unset");
}

TEST(RunChildTest, ArgumentsPassUnchanged) {
  ChildProgram child;
  child.argv = {"sh", "-c", "for a; do printf '[%s]' \"$a\"; done", "sh", "", "a b", "$HOME", "*",
               "x\ny", "'\""};
  child.output = ChildOutput::kCapture;
  ChildExit exit;
  ASSERT_TRUE(runChild(child, &exit).ok());
  EXPECT_EQ(exit.output, "[][a b][$HOME][*][x\ny]['\"]");
}

TEST(RunChildTest, ZeroByteIsRefused) {
  ChildProgram child;
  child.argv = {"sh", "-c", std::string("exit 0\0rm -rf x", 15)};
  ChildExit exit;
  EXPECT_EQ(runChild(child, &exit).text(), "invalid argument");
}

TEST(RunChildTest, ProgramNotFound) {
  TempFolder dir;
  const std::string want = "exec: \"sh\": executable file not found in $PATH";
  const std::optional<std::string> kPaths[] = {
      std::nullopt,                         // no search path at all
      "",                                   // an empty one
      dir.path(),                           // a folder without the program
      ":",                                  // only empty entries (no working-folder lookup)
      "bin",                                // a relative entry is not searched
  };
  for (const auto& p : kPaths) {
    ScopedPath path(p ? p->c_str() : nullptr);
    ChildExit exit;
    EXPECT_EQ(sh("exit 0", &exit).text(), want) << (p ? *p : "unset");
  }
}

TEST(RunChildTest, NotAProgram) {
  TempFolder dir;
  // Found on PATH but not something the system can run: its own text.
  dir.write("garbage", "\x7f\x01\x02 no program here\n", 0755);
  // Skipped in the lookup: a file without execute permission, a folder.
  dir.write("plain", "#!/bin/sh\nexit 0\n", 0644);
  ASSERT_EQ(::mkdir((dir.path() + "/folder").c_str(), 0755), 0);
  ScopedPath path(dir.path().c_str());
  struct Case {
    const char* name;
    std::string want;
  };
  const Case kCases[] = {
      {"garbage", "exec format error"},
      {"plain", "exec: \"plain\": executable file not found in $PATH"},
      {"folder", "exec: \"folder\": executable file not found in $PATH"},
  };
  for (const Case& c : kCases) {
    ChildProgram child;
    child.argv = {c.name};
    ChildExit exit;
    EXPECT_EQ(runChild(child, &exit).text(), c.want) << c.name;
  }
}

TEST(LookPathTest, FirstMatchInOrder) {
  TempFolder a, b;
  b.write("prog", "#!/bin/sh\n", 0755);
  a.write("prog", "#!/bin/sh\n", 0755);
  std::string found;
  std::string pathVar = "::relative:" + b.path() + "/:" + a.path();
  ASSERT_TRUE(lookPath("prog", pathVar.c_str(), &found).ok());
  EXPECT_EQ(found, b.path() + "/prog");
  EXPECT_EQ(lookPath("", pathVar.c_str(), &found).text(),
            "exec: \"\": executable file not found in $PATH");
}

}  // namespace
}  // namespace engine::os
