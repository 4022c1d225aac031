// SPDX-License-Identifier: MIT
// Faults of the engine's surroundings: standard streams that are closed,
// read-only, missing or non-blocking, a standard input that is a folder, no
// argument vector, no HOME, and a credential folder that changes while it is
// searched. Each ends in a reply, a clean fatal line or a clean status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "engine_runner.h"
#include "json.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "k3y-material";

std::string getKey(const std::string& directory) {
  return frame(R"({"cmd":"GetExternalKey","directory":")" + directory + R"("})");
}
std::string storeKey(const std::string& directory) {
  return frame(R"({"cmd":"ExportExternalKey","directory":")" + directory + R"(","key":")" + kKey +
               R"("})");
}
std::string search(const std::string& directory) {
  return frame(R"({"cmd":"GetCredentials","url":"https://a.example","directory":")" + directory +
               R"("})");
}
constexpr const char* kRecord = R"({"url":"https://a.example","label":"A","credentials":"s"})";

std::string response(const std::string& text) { return "{\n  \"value\": \"" + text + "\"\n}"; }

// A folder holding an external key file and one matching credential record.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("ExternalKey.vqkf", "stored-key");
    fs::create_directory(dir_.path() + "/creds");
    dir_.write("creds/a.json", kRecord);
  }
  std::string creds() const { return dir_.path() + "/creds"; }

  TempDir dir_;
};

// The reader of standard output has gone away: the process ends at once by
// the broken-pipe signal and writes nothing more, for both kinds of reply,
// also when it was started with that signal ignored.
TEST_F(FaultTest, StdoutReaderGone) {
  for (bool ignored : {false, true}) {
    for (const std::string& request : {getKey(dir_.path()), search(creds())}) {
      RunOptions o;
      o.stdinBytes = request;
      o.closeStdout = true;
      o.ignoreSigpipe = ignored;
      RunResult r = runEngine(o);
      EXPECT_EQ(r.signal, SIGPIPE) << request << "\nexit " << r.exitCode << " ignored " << ignored;
      EXPECT_EQ(r.err, "") << request;
    }
  }
}

// Standard output open for reading only: the single-text reply logs its two
// failed steps and still ends with status 0; the list reply is fatal.
TEST_F(FaultTest, StdoutReadOnly) {
  const std::string sink = dir_.write("stdout", "");
  RunOptions o;
  o.args = {"-v"};
  o.stdoutPath = sink;
  o.stdoutReadOnly = true;

  o.stdinBytes = getKey(dir_.path());
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = plainLog(r.err);
  const size_t first = log.find("DBG Failed to write: ");
  const size_t second = log.find("DBG Failed to write to stdout: ");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_NE(log.find("bad file descriptor", first), std::string::npos) << log;

  o.stdinBytes = search(creds());
  r = runEngine(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(plainLog(r.err).find("FTL Failed to write error="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad file descriptor"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(sink), "");
}

// A fatal event ends the process with status 1 whether standard error is
// missing or refuses writes; a served request is not disturbed by either.
TEST_F(FaultTest, StderrMissingOrReadOnly) {
  const std::string sink = dir_.write("stderr", "");
  for (bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "no descriptor 2" : "read-only");
    RunOptions o;
    o.args = {"-v"};
    o.closeStderr = missing;
    if (!missing) {
      o.stderrPath = sink;
      o.stderrReadOnly = true;
    }
    o.stdinBytes = frame(R"({"cmd":"Lookup"})");
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");

    o.stdinBytes = frame("\x01\x02");  // the read failure's fatal line
    r = runEngine(o);
    EXPECT_EQ(r.exitCode, 1);

    o.stdinBytes = getKey(dir_.path());
    r = runEngine(o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(unframe(r.out), response("stored-key"));
  }
  EXPECT_EQ(readFile(sink), "");
}

// A folder as standard input: reading it fails with the system's text.
TEST_F(FaultTest, StdinIsAFolder) {
  RunOptions o;
  o.stdinPath = dir_.path();
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const std::string log = plainLog(r.err);
  EXPECT_EQ(log.rfind("FTL Failed to read command error=", 0), 0u) << log;
  EXPECT_NE(log.find("read: is a directory"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

// A parent may share its pipes with O_NONBLOCK set. The request that arrives
// late is still read, and a reply far larger than a pipe still arrives whole.
TEST_F(FaultTest, NonBlockingPipes) {
  const std::string big(8000, 'c');
  for (int i = 0; i < 100; ++i) {
    dir_.write("creds/r" + std::to_string(i),
               R"({"url":"https://a.example","label":"L","credentials":")" + big + R"("})");
  }
  RunOptions o;
  o.nonBlockingStdio = true;
  o.stdinDelayMs = 300;
  o.stdinBytes = search(creds());
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::optional<std::string> body = unframe(r.out);
  ASSERT_TRUE(body) << "reply of " << r.out.size() << " bytes is not one frame";
  EXPECT_GT(body->size(), 100u * big.size());
  EXPECT_TRUE(json::isValidJson(*body));
}

// With a standard descriptor missing, no file the engine opens may take its
// number: a reply must not land in a key file, nor a log line.
TEST_F(FaultTest, MissingDescriptorsAreNotReused) {
  RunOptions o;
  o.args = {"-v"};
  o.closeStdoutFd = true;
  o.stdinBytes = getKey(dir_.path());
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(plainLog(r.err).find("DBG Failed to write to stdout: "), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir_.path() + "/ExternalKey.vqkf"), "stored-key");

  fs::create_directory(dir_.path() + "/new");
  RunOptions e;
  e.args = {"-v"};
  e.closeStderr = true;
  e.stdinBytes = storeKey(dir_.path() + "/new");
  r = runEngine(e);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(readFile(dir_.path() + "/new/ExternalKey.vqkf"), kKey);
}

// Started with no argument vector at all (argc 0): a request is served.
TEST_F(FaultTest, EmptyArgumentVector) {
  RunOptions o;
  o.emptyArgv = true;
  o.stdinBytes = getKey(dir_.path());
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(unframe(r.out), response("stored-key"));
}

// Uninstalling with HOME unset or empty touches nothing outside the working
// folder and ends cleanly.
TEST_F(FaultTest, UninstallWithoutHome) {
  // As root it runs as "nobody": root's -u would remove system-wide manifests.
  const uid_t nobody = isRoot() ? unprivilegedUid() : 0;
  if (isRoot() && nobody == 0) GTEST_SKIP() << "no unprivileged account";
  TempDir cwd;
  for (bool unset : {true, false}) {
    SCOPED_TRACE(unset ? "HOME unset" : "HOME empty");
    RunOptions o;
    o.args = {"-u"};
    o.env["HOME"] = unset ? std::nullopt : std::optional<std::string>("");
    o.cwd = cwd.path();
    o.uid = nobody;
    o.gid = nobody != 0 ? unprivilegedGid() : 0;
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(cwd.path()));
  }
}

// Files come and go (and are rewritten) in the searched folder while the
// engine scans it: every run ends with one well-formed reply, records or
// null, and status 0.
TEST_F(FaultTest, CredentialFolderChangesDuringTheSearch) {
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    unsigned n = 0;
    while (!stop.load()) {
      const std::string name = creds() + "/f" + std::to_string(n % 64);
      switch (n % 4) {
        case 0: dir_.write("creds/f" + std::to_string(n % 64), kRecord); break;
        case 1: fs::create_directory(name + ".d"); break;
        case 2: {
          std::error_code ec;
          fs::remove(name, ec);
          fs::remove(name + ".d", ec);
          break;
        }
        case 3: {  // rewritten in place: may be read half written
          int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
          if (fd >= 0) {
            (void)!::write(fd, kRecord, 10);
            (void)!::write(fd, kRecord + 10, std::char_traits<char>::length(kRecord) - 10);
            ::close(fd);
          }
          break;
        }
      }
      ++n;
    }
  });
  // Fewer rounds under valgrind, where each takes seconds.
  const int rounds = underValgrind() ? 8 : 40;
  for (int i = 0; i < rounds; ++i) {
    RunOptions o;
    o.stdinBytes = search(creds());
    o.timeoutSeconds = 20;
    RunResult r = runEngine(o);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.signal, 0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::optional<std::string> body = unframe(r.out);
    ASSERT_TRUE(body) << r.out;
    ASSERT_TRUE(json::isValidJson(*body)) << *body;
    if (*body != "null") {
      ASSERT_EQ(body->front(), '[') << *body;
    }
  }
  stop = true;
  churn.join();
}

}  // namespace
}  // namespace engine::test
