// SPDX-License-Identifier: MIT
// Black-box harness: runs the built engine as a child process with given
// standard input bytes, arguments and environment, and collects what it did.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine::test {

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  std::string stdinBytes;
  bool closeStdin = false;         // stdin closed before start (no descriptor 0)
  std::optional<std::string> stdinPath;   // open this path (read-only) as stdin instead
  std::optional<std::string> stdoutPath;  // open this path as stdout, O_RDONLY when stdoutReadOnly
  bool stdoutReadOnly = false;
  bool closeStdout = false;        // stdout: a pipe whose read end is closed at once
  bool closeStderr = false;        // no descriptor 2
  bool closeStderrReader = false;  // stderr: a pipe whose read end is closed at once
  bool ignoreSigpipe = false;      // start the engine with SIGPIPE ignored (else default)
  std::map<std::string, std::optional<std::string>> env;  // nullopt: unset
  std::string cwd;                 // empty: inherit
  std::string program;             // empty: the engine under test
  std::string argv0;               // empty: the program path
  uid_t uid = 0;                   // non-zero: drop to this uid/gid before exec
  gid_t gid = 0;
  int timeoutSeconds = 60;         // the child is killed after this
  // Further faults of the environment.
  bool closeStdoutFd = false;      // no descriptor 1
  std::optional<std::string> stderrPath;  // open this path as stderr, O_RDONLY when stderrReadOnly
  bool stderrReadOnly = false;
  bool nonBlockingStdio = false;   // stdin and stdout pipes handed over with O_NONBLOCK set
  int stdinDelayMs = 0;            // wait this long before feeding stdin
  bool emptyArgv = false;          // start with no argument vector at all (argc 0)
  // Inherited process state.
  std::vector<int> ignoreSignals;  // started with these signals ignored
  std::vector<int> blockSignals;   // and these blocked
  size_t memoryLimit = 0;          // non-zero: RLIMIT_AS for the engine, in bytes
  int umask = -1;                  // >= 0: the engine's file-creation mask
};

struct RunResult {
  std::string out;  // standard output bytes
  std::string err;  // standard error bytes
  int exitCode = -1;
  int signal = 0;   // non-zero when a signal ended the engine
  bool timedOut = false;
};

RunResult runEngine(const RunOptions& options);

// True in a build with AddressSanitizer, whose allocator reserves terabytes
// of address space and ignores memory limits: tests that limit or read the
// engine's memory skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// True when ENGINE_VALGRIND makes runEngine start the engine under valgrind.
// valgrind starts child programs by a fork of its own, so a program that
// cannot be executed shows as exit status 127 rather than as the exec error.
bool underValgrind();

// True when the tests run under an emulator (qemu-user, for a cross-built
// engine): runEngine starts the engine through it too. The kernel the engine
// meets is the machine's own, and the emulator stands between them; tests of
// what only a real machine shows skip there, giving kUnderEmulator's reason.
bool underEmulator();
inline constexpr char kUnderEmulator[] = "under qemu-user";

// A framed request: 4-byte little-endian length, then body.
std::string frame(const std::string& body);

// The body of a framed reply, checking the length field; empty optional when
// out is not exactly one frame.
std::optional<std::string> unframe(const std::string& out);

// Stderr with the colour sequences and the leading time removed from each log
// line, e.g. "DBG found GetPaths\n".
std::string plainLog(const std::string& err);

// A fresh temporary folder, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the folder (parents must exist) and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// An unprivileged account to run the engine as where root would hide a
// permission failure ("nobody"); uid 0 when none exists.
uid_t unprivilegedUid();
gid_t unprivilegedGid();

// A copy of the engine under test that every user can run: the build folder
// may sit where another user cannot reach it (a clone in /root). runEngine
// starts this copy whenever it switches to another user (RunOptions::uid) to
// run the engine under test.
const std::string& reachableEngine();

// True when the tests run as root. Tests that need it (another user, another
// process's memory, a mount namespace) skip otherwise, giving kNeedsRoot as
// the reason: the test command counts those skips and says that running as
// root includes them.
bool isRoot();
inline constexpr char kNeedsRoot[] = "needs root";

}  // namespace engine::test

// Skips the current test with the reason "needs root" unless it runs as root.
#define NEEDS_ROOT()                                                  \
  do {                                                                \
    if (!::engine::test::isRoot()) GTEST_SKIP() << ::engine::test::kNeedsRoot; \
  } while (0)

namespace engine::test {

}  // namespace engine::test
