// SPDX-License-Identifier: MIT
// The request step seen from outside: stdin bytes in; reply bytes, log lines
// and exit status out. Command names outside the handler table are used where
// only reading, decoding and selection matter, so no handler runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine_runner.h"

namespace engine::test {
namespace {

std::string lengthOnly(uint32_t n) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
  return out;
}

RunResult run(const std::string& stdinBytes, std::vector<std::string> args = {"-v"}) {
  RunOptions o;
  o.args = std::move(args);
  o.stdinBytes = stdinBytes;
  o.timeoutSeconds = 20;
  return runEngine(o);
}

// The fatal line for a request that could not be read or decoded. The error
// field is checked only for its start, as the logger may quote the value.
void expectReadFailure(const RunResult& r, const std::string& errorStart, const std::string& what) {
  EXPECT_EQ(r.exitCode, 1) << what;
  EXPECT_EQ(r.out, "") << what;
  const std::string log = plainLog(r.err);
  const std::string prefix = "FTL Failed to read command error=";
  const size_t at = log.find(prefix);
  ASSERT_NE(at, std::string::npos) << what << "\n" << log;
  std::string value = log.substr(at + prefix.size());
  if (!value.empty() && value[0] == '"') value.erase(0, 1);
  EXPECT_EQ(value.substr(0, errorStart.size()), errorStart) << what << "\n" << log;
  EXPECT_EQ(log.find("Unknown command"), std::string::npos) << what;
}

TEST(RequestReadTest, EndsOfInput) {
  struct Case {
    const char* what;
    std::string in;
    bool quiet;         // "no input - exit", status 0
    std::string error;  // otherwise the start of the attached error
  };
  const Case kCases[] = {
      {"no input", "", true, ""},
      {"a complete length, then nothing", lengthOnly(20), true, ""},
      {"two bytes", std::string("\x14\x00", 2), false, "unexpected EOF"},
      {"length 20, then 10 bytes", lengthOnly(20) + "0123456789", false, "unexpected EOF"},
      {"length 0", lengthOnly(0), false, "unexpected end of JSON input"},
      // The buffer grows as bytes arrive: the announced 4 GiB are never reserved.
      {"huge announced length", lengthOnly(0xFFFFFFF0u) + "0123456789", false, "unexpected EOF"},
  };
  for (const Case& c : kCases) {
    RunResult r = run(c.in, {});
    ASSERT_FALSE(r.timedOut) << c.what;
    if (c.quiet) {
      EXPECT_EQ(r.exitCode, 0) << c.what;
      EXPECT_EQ(r.out, "") << c.what;
      EXPECT_EQ(plainLog(r.err), "WRN no input - exit\n") << c.what;
    } else {
      expectReadFailure(r, c.error, c.what);
    }
  }
}

TEST(RequestReadTest, DebugLineShowsTheLength) {
  RunResult r = run(lengthOnly(20));
  EXPECT_EQ(plainLog(r.err), "DBG expect 20 message bytes\nWRN no input - exit\n");
  r = run(lengthOnly(0xFFFFFFF0u) + "0123456789");
  EXPECT_EQ(plainLog(r.err).substr(0, 36), "DBG expect 4294967280 message bytes\n");
}

TEST(RequestReadTest, ReadableOptionReadsNothing) {
  RunResult r = run(frame(R"({"cmd":"GetPaths"})"), {"-r", "-v"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(RequestReadTest, UnreadableStdinIsFatal) {
  RunOptions o;
  o.closeStdin = true;
  RunResult r = runEngine(o);
  expectReadFailure(r, "read: bad file descriptor", "stdin closed");
}

// Requests that decode, with the debug lines of the selection rules. The
// names are not in the handler table, so each ends "Unknown command - exit".
TEST(RequestDecodeTest, SelectionRulesAndTheirDebugLines) {
  struct Case {
    std::string body;
    std::string lines;  // between "expect" and "Unknown command"
  };
  const Case kCases[] = {
      // rule 1: key and directory; the key is never shown
      {R"({"cmd":"Nope","url":"u","directory":"/no/d","key":"s3cr3t-k"})", "DBG found /no/d\n"},
      {R"({"directory":"/no/d","key":"s3cr3t-k"})", "DBG found /no/d\n"},
      // rule 2: url and directory
      {R"({"cmd":"Nope","url":"https://a.example","directory":"/no/d"})",
       "DBG found https://a.example\nDBG found /no/d\n"},
      // rule 3: name and directory (rule 4's texts are dropped)
      {R"({"cmd":"Nope","directory":"/no/d","fileName":"f","Algorithm":"rsa","bits":"2048","passphrase":"s3cr3t-p"})",
       "DBG found Nope\nDBG found /no/d\n"},
      // rule 4: the four key-generation texts; the passphrase is never shown
      {R"({"cmd":"Nope","fileName":"id_x","Algorithm":"ed25519","bits":"256","passphrase":"s3cr3t-p"})",
       "DBG found id_x\nDBG found ed25519\nDBG found 256\n"},
      // rule 5
      {R"({"cmd":"Nope","key":"s3cr3t-k","passphrase":"s3cr3t-p"})", "DBG found Nope\n"},
      {R"({"type":"_ssh._tcp"})",
       "DBG Set service type: _ssh._tcp\n"
       "DBG unknown command {Cmd: Type:_ssh._tcp Url: Directory: Key: FileName: Algorithm: "
       "Bits: Passphrase:}\n"},
      {R"({"url":"u","key":"s3cr3t-k","fileName":"f","Algorithm":"a","passphrase":"s3cr3t-p"})",
       "DBG unknown command {Cmd: Type: Url:u Directory: Key: FileName:f Algorithm:a Bits: "
       "Passphrase:}\n"},
      {"{}",
       "DBG unknown command {Cmd: Type: Url: Directory: Key: FileName: Algorithm: Bits: "
       "Passphrase:}\n"},
      {"null",
       "DBG unknown command {Cmd: Type: Url: Directory: Key: FileName: Algorithm: Bits: "
       "Passphrase:}\n"},
      // keys: matched exactly, else under case folding; each member on its own
      {R"({"CMD":"Nope"})", "DBG found Nope\n"},
      {R"({"CMD":"A","cmd":"B"})", "DBG found B\n"},
      {R"({"cmd":"A","CMD":"B"})", "DBG found B\n"},
      {R"({"\u0063md":"Nope"})", "DBG found Nope\n"},
      {"{\"\xc5\xbf\x65rvice\":1,\"di\xe2\x80\x8brectory\":[],\"cmd\":\"Nope\"}", "DBG found Nope\n"},
      {"{\"Ty\xc3\xa9\":\"x\",\"typ\\u0065\":\"_\xe2\x84\xaa\"}",
       "DBG Set service type: _\xe2\x84\xaa\n"
       "DBG unknown command {Cmd: Type:_\xe2\x84\xaa Url: Directory: Key: FileName: "
       "Algorithm: Bits: Passphrase:}\n"},
      {"{\"\xe2\x84\xaa\x65y\":\"s3cr3t-k\",\"directory\":\"/no/d\"}", "DBG found /no/d\n"},
      // the command name itself is not folded
      {R"({"cmd":"getpaths"})", "DBG found getpaths\n"},
      // skipped members of any kind; null leaves a field
      {R"({"x":[1,{"y":{}}],"n":-1.5e999,"cmd":"Nope","cmd":null})", "DBG found Nope\n"},
      // the JSON-string form; four backslashes reach the field as two
      {R"("{\"cmd\":\"Nope\",\"directory\":\"a\\\\b\"}")", "DBG found Nope\nDBG found a\\\\b\n"},
      // quotes and white space after the object
      {"{\"cmd\":\"Nope\"} \r\n\t", "DBG found Nope\n"},
      {"{\"cmd\":\"Nope\"}\"\"", "DBG found Nope\n"},
      // invalid UTF-8 in a text is replaced, one U+FFFD per byte
      {"{\"cmd\":\"N\xe2\x82\"}", "DBG found N\xef\xbf\xbd\xef\xbf\xbd\n"},
      // the Lookup name, bare or quoted
      {"Lookup", "DBG found Lookup (plain)\n"},
      {"\"Lookup\"", "DBG found Lookup (plain)\n"},
  };
  for (const Case& c : kCases) {
    RunResult r = run(frame(c.body));
    EXPECT_EQ(r.exitCode, 1) << c.body;
    EXPECT_EQ(r.out, "") << c.body;
    EXPECT_EQ(plainLog(r.err), "DBG expect " + std::to_string(c.body.size()) + " message bytes\n" +
                                   c.lines + "FTL Unknown command - exit\n")
        << c.body;
    EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << c.body;
  }
}

TEST(RequestDecodeTest, StringFormIsServedLikeTheObject) {
  TempDir dir;
  const std::string object = R"({"cmd":"GetExternalKey","directory":")" + dir.path() + R"("})";
  std::string quoted = "\"";
  for (char c : object) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  quoted += "\"";
  RunResult a = run(frame(object));
  RunResult b = run(frame(quoted));
  EXPECT_NE(plainLog(a.err).find("DBG found GetExternalKey\nDBG found " + dir.path() + "\n"),
            std::string::npos)
      << plainLog(a.err);
  // Apart from the length line, both runs do the same.
  auto afterLength = [](const std::string& log) { return log.substr(log.find('\n') + 1); };
  EXPECT_EQ(afterLength(plainLog(a.err)), afterLength(plainLog(b.err)));
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.exitCode, b.exitCode);
}

TEST(RequestDecodeTest, QuietWithoutVerbose) {
  RunResult r = run(frame(R"({"cmd":"Nope","directory":"/no/d","key":"s3cr3t-k"})"), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(plainLog(r.err), "FTL Unknown command - exit\n");
}

TEST(RequestDecodeTest, BodiesThatFailToDecode) {
  struct Case {
    std::string body;
    std::string error;  // start of the attached error
  };
  const Case kCases[] = {
      {"\"GetPaths\"", "invalid character looking for beginning of value"},
      {" \"Lookup\"", "unexpected end of JSON input"},  // the space stays, the last quote goes
      {"lookup", "invalid character looking for beginning of value"},
      {R"({"cmd":"GenerateSSH","fileName":"f","Algorithm":"rsa","bits":2048,"passphrase":"s3cr3t-p"})",
       "cannot decode JSON number into the text field"},
      {R"({"cmd":"GetCredentials","url":"a\"b","directory":"/no/d"})",
       "invalid character after object key:value pair"},
      {R"({"cmd":"GetExternalKey","directory":"/no/d\\"})", "unexpected end of JSON input"},
      {"{\"cmd\":\"Nope\"}x", "invalid character after top-level value"},
      {"\xef\xbb\xbf{\"cmd\":\"Nope\"}", "invalid character looking for beginning of value"},
      {"{\"cmd\":\"Nope\"}\f", "invalid character after top-level value"},
      {"{\"cmd\":\"a\tb\"}", "invalid character in string literal"},
      {R"({"cmd":"\'"})", "invalid character in string escape code"},
      {"[\"GetPaths\"]", "cannot decode JSON array into a record"},
      {R"({"key":"s3cr3t-k"X})", "invalid character after object key:value pair"},
      {R"({"passphrase":"s3cr3t\p"})", "invalid character in string escape code"},
  };
  for (const Case& c : kCases) {
    RunResult r = run(frame(c.body));
    expectReadFailure(r, c.error, c.body);
    EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << c.body;
    EXPECT_EQ(r.err.find("found"), std::string::npos) << c.body;
  }
}

TEST(RequestDecodeTest, DeepNestingIsAnOrdinaryRequest) {
  const size_t kDepth = 1000000;
  std::string body = "{\"x\":" + std::string(kDepth, '[') + std::string(kDepth, ']') + ",\"cmd\":\"Nope\"}";
  RunResult r = run(frame(body));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(plainLog(r.err).find("DBG found Nope\nFTL Unknown command - exit\n"), std::string::npos);

  std::string unclosed = "{\"cmd\":" + std::string(kDepth, '[');
  r = run(frame(unclosed));
  EXPECT_EQ(r.signal, 0);
  expectReadFailure(r, "unexpected end of JSON input", "unclosed nesting");
}

TEST(RequestDecodeTest, BytesAfterTheBodyAreNotRead) {
  // The second frame and the stray bytes would break the first if read.
  RunResult r = run(frame(R"({"cmd":"Nope"})") + frame(R"({"cmd":"Other"})") + "garbage");
  EXPECT_EQ(plainLog(r.err),
            "DBG expect 14 message bytes\nDBG found Nope\nFTL Unknown command - exit\n");
}

// Runs the engine with SIGPIPE ignored or blocked, as a careless parent may
// leave it, and with standard output or standard error a pipe whose reading
// end is already closed. Returns the wait status.
int runIntoClosedPipe(int brokenFd, bool block, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::close(fds[0]);  // no reader, before the engine starts
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (block) {  // the signal mask is inherited across exec
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      ::sigprocmask(SIG_BLOCK, &set, nullptr);
    } else {
      ::signal(SIGPIPE, SIG_IGN);  // so is an ignored signal
    }
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::dup2(fds[1], brokenFd);
    std::vector<char*> argv;
    std::string program = ENGINE_PATH;
    argv.push_back(program.data());
    std::vector<std::string> store = args;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(BrokenPipeTest, EndsTheProcessEvenWhenIgnored) {
  for (bool block : {false, true}) {
    // Standard output: the version line is written to it.
    int status = runIntoClosedPipe(STDOUT_FILENO, block, {"-V"});
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << " block " << block;
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    // Standard error: the "no input" warning is written to it.
    status = runIntoClosedPipe(STDERR_FILENO, block, {});
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << " block " << block;
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  }
}

}  // namespace
}  // namespace engine::test
