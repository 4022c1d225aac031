// SPDX-License-Identifier: MIT
#include "engine_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace engine::test {
namespace {

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

[[noreturn]] void childFail(const char* what) {
  std::string msg = std::string("runner: ") + what + ": " + std::strerror(errno) + "\n";
  (void)!::write(2, msg.data(), msg.size());
  ::_exit(127);
}

// ENGINE_VALGRIND set (to 1, or to the path of valgrind) runs every start of
// the engine under test under valgrind memcheck. Its report goes to a file of
// its own, so standard error stays the engine's; any error or leak fails the
// test that ran it.
std::string valgrindPath() {
  const char* v = ::getenv("ENGINE_VALGRIND");
  if (v == nullptr || *v == '\0' || std::string_view(v) == "0") return "";
  return std::string_view(v) == "1" ? "/usr/bin/valgrind" : v;
}

bool isEngine(const std::string& program) {
  return std::filesystem::path(program).filename() == "vaultquill-engine";
}

// The machine field of an ELF file's header (0 for anything else).
unsigned elfMachine(const std::string& path) {
  unsigned char head[20] = {};
  std::ifstream f(path, std::ios::binary);
  if (!f.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "\x7f" "ELF", 4) != 0) return 0;
  return head[5] == 2 ? (head[18] << 8 | head[19]) : (head[19] << 8 | head[18]);  // EI_DATA: byte order
}

// The emulator words before a program of the tests' own processor, when the
// tests run under one (ENGINE_EMULATOR, set by cmake/linux/qemu-run): the
// kernel starts only its own processor's programs. Scripts and the
// machine's own programs start as they are.
std::vector<std::string> emulatorFor(const std::string& program, const std::string& cwd) {
  std::vector<std::string> words;
  const char* e = ::getenv("ENGINE_EMULATOR");
  if (e == nullptr || *e == '\0') return words;
  static const unsigned own = elfMachine("/proc/self/exe");
  const std::string where = program.front() == '/' || cwd.empty() ? program : cwd + "/" + program;
  if (own == 0 || elfMachine(where) != own) return words;
  std::istringstream in(e);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

bool underValgrind() { return !valgrindPath().empty(); }

bool underEmulator() {
  const char* e = ::getenv("ENGINE_EMULATOR");
  return e != nullptr && *e != '\0';
}

std::string frame(const std::string& body) {
  std::string out;
  uint32_t n = static_cast<uint32_t>(body.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
  return out + body;
}

std::optional<std::string> unframe(const std::string& out) {
  if (out.size() < 4) return std::nullopt;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(out[i])) << (8 * i);
  if (out.size() != 4 + static_cast<size_t>(n)) return std::nullopt;
  return out.substr(4);
}

std::string plainLog(const std::string& err) {
  std::string noColour;
  for (size_t i = 0; i < err.size(); ++i) {
    if (err[i] == '\x1b') {
      size_t m = err.find('m', i);
      if (m != std::string::npos) {
        i = m;
        continue;
      }
    }
    noColour.push_back(err[i]);
  }
  // Drop "HH:MM:SS " at the start of each line.
  std::string out;
  std::istringstream in(noColour);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ') line = line.substr(9);
    out += line;
    out += '\n';
  }
  return out;
}

RunResult runEngine(const RunOptions& o) {
  RunResult result;
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  // Another user may not reach the build folder: it runs a copy of the engine.
  const std::string program =
      !o.program.empty() ? o.program : o.uid != 0 ? reachableEngine() : std::string(ENGINE_PATH);
  std::vector<std::string> argvStore;
  argvStore.push_back(o.argv0.empty() ? program : o.argv0);
  for (const auto& a : o.args) argvStore.push_back(a);
  // valgrind cannot start a program with its own argv[0] or with none, and
  // its report file would take the number of a missing standard descriptor.
  std::string valgrindLog;
  const std::string valgrind = valgrindPath();
  if (!valgrind.empty() && isEngine(program) && o.argv0.empty() && !o.emptyArgv &&
      !o.closeStdin && !o.closeStdoutFd && !o.closeStderr) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-valgrind-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) {
      ::fchmod(fd, 0666);  // the engine may run as another user
      ::close(fd);
      valgrindLog = tmpl;
      argvStore.insert(argvStore.begin(),
                       {valgrind, "--quiet", "--error-exitcode=97", "--leak-check=full",
                        "--show-leak-kinds=definite,indirect,possible",
                        "--errors-for-leak-kinds=definite,indirect,possible",
                        "--log-file=" + valgrindLog});
    }
  }
  std::string exec = valgrindLog.empty() ? program : valgrind;
  if (const std::vector<std::string> emulator = emulatorFor(program, o.cwd); !emulator.empty()) {
    // qemu-user gives the program the argv[0] that -0 names.
    const std::string argv0 = argvStore.front();
    argvStore.erase(argvStore.begin());
    std::vector<std::string> before = emulator;
    before.insert(before.end(), {"-0", argv0, program});
    argvStore.insert(argvStore.begin(), before.begin(), before.end());
    exec = emulator.front();
  }
  std::vector<char*> argv;
  argv.reserve(argvStore.size() + 1);
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, o.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (o.closeStdin) {
      ::close(0);
    } else if (o.stdinPath) {
      int fd = ::open(o.stdinPath->c_str(), O_RDONLY);
      if (fd < 0 || ::dup2(fd, 0) < 0) childFail("stdin");
    } else if (::dup2(inPipe[0], 0) < 0) {
      childFail("dup2 stdin");
    }
    if (o.stdoutPath) {
      int fd = ::open(o.stdoutPath->c_str(), o.stdoutReadOnly ? O_RDONLY : O_WRONLY);
      if (fd < 0 || ::dup2(fd, 1) < 0) childFail("stdout");
    } else if (::dup2(outPipe[1], 1) < 0) {
      childFail("dup2 stdout");
    }
    if (o.closeStdoutFd) ::close(1);
    if (o.nonBlockingStdio) {
      setNonBlocking(0);
      setNonBlocking(1);
    }
    if (o.closeStderr) {
      ::close(2);
    } else if (o.stderrPath) {
      int fd = ::open(o.stderrPath->c_str(), o.stderrReadOnly ? O_RDONLY : O_WRONLY);
      if (fd < 0 || ::dup2(fd, 2) < 0) childFail("stderr");
    } else if (::dup2(errPipe[1], 2) < 0) {
      childFail("dup2 stderr");
    }
    for (const auto& [name, value] : o.env) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) childFail("chdir");
    if (o.uid != 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(o.gid) != 0 || ::setuid(o.uid) != 0) childFail("setuid");
    }
    for (int sig : o.ignoreSignals) ::signal(sig, SIG_IGN);
    if (!o.blockSignals.empty()) {
      sigset_t set;
      sigemptyset(&set);
      for (int sig : o.blockSignals) sigaddset(&set, sig);
      ::sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    if (o.memoryLimit != 0) {
      struct rlimit limit = {o.memoryLimit, o.memoryLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) childFail("setrlimit");
    }
    if (o.umask >= 0) ::umask(static_cast<mode_t>(o.umask));
    if (o.emptyArgv) {
      char* none[] = {nullptr};
      ::execv(program.c_str(), none);
    } else {
      ::execv(exec.c_str(), argv.data());
    }
    childFail("exec");
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (o.closeStdout) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }
  if (o.closeStderrReader) {
    ::close(errPipe[0]);
    errPipe[0] = -1;
  }
  int inFd = inPipe[1];
  setNonBlocking(inFd);
  if (o.stdinDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.stdinDelayMs));
  size_t inOff = 0;
  if (o.stdinBytes.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  // valgrind runs the engine many times slower.
  const int timeoutSeconds = o.timeoutSeconds * (valgrindLog.empty() ? 1 : 20);
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (outFd >= 0 || errFd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    int idxIn = -1, idxOut = -1, idxErr = -1;
    if (inFd >= 0) { idxIn = n; fds[n++] = {inFd, POLLOUT, 0}; }
    if (outFd >= 0) { idxOut = n; fds[n++] = {outFd, POLLIN, 0}; }
    if (errFd >= 0) { idxErr = n; fds[n++] = {errFd, POLLIN, 0}; }
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > timeoutSeconds) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    int r = ::poll(fds, static_cast<nfds_t>(n), 200);
    if (r < 0 && errno != EINTR) break;
    char buf[65536];
    if (idxIn >= 0 && fds[idxIn].revents) {
      // An engine that is done before reading all its input closes the pipe:
      // that is EPIPE here, not a signal that ends the test.
      struct sigaction ignore = {}, previous;
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, &previous);
      ssize_t w = ::write(inFd, o.stdinBytes.data() + inOff, o.stdinBytes.size() - inOff);
      ::sigaction(SIGPIPE, &previous, nullptr);
      if (w > 0) inOff += static_cast<size_t>(w);
      if (w < 0 && errno != EAGAIN) inOff = o.stdinBytes.size();
      if (inOff >= o.stdinBytes.size()) { ::close(inFd); inFd = -1; }
    }
    if (idxOut >= 0 && fds[idxOut].revents) {
      ssize_t g = ::read(outFd, buf, sizeof buf);
      if (g > 0) result.out.append(buf, static_cast<size_t>(g));
      else { ::close(outFd); outFd = -1; }
    }
    if (idxErr >= 0 && fds[idxErr].revents) {
      ssize_t g = ::read(errFd, buf, sizeof buf);
      if (g > 0) result.err.append(buf, static_cast<size_t>(g));
      else { ::close(errFd); errFd = -1; }
    }
  }
  if (inFd >= 0) ::close(inFd);
  if (outFd >= 0) ::close(outFd);
  if (errFd >= 0) ::close(errFd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (!valgrindLog.empty()) {
    std::optional<std::string> report = readFile(valgrindLog);
    ::unlink(valgrindLog.c_str());
    if (report && !report->empty()) ADD_FAILURE() << "valgrind on the engine:\n" << *report;
  }
  return result;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-test-XXXXXX").string();
  char* p = ::mkdtemp(tmpl.data());
  path_ = p ? p : "";
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make every folder writable again first, so nothing is left behind.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string p = path_ + "/" + name;
  std::ofstream f(p, std::ios::binary);
  f << content;
  return p;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {

// The account "nobody", looked up without shared static storage; uid and gid
// 0 when there is none.
std::pair<uid_t, gid_t> nobody() {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwnam_r("nobody", &pw, buf, sizeof buf, &found) != 0 || found == nullptr) return {0, 0};
  return {pw.pw_uid, pw.pw_gid};
}

}  // namespace

uid_t unprivilegedUid() { return nobody().first; }

gid_t unprivilegedGid() { return nobody().second; }

const std::string& reachableEngine() {
  // The copy lives as long as the test program; its folder is open to all.
  static TempDir dir;
  static const std::string path = [] {
    std::string p = dir.path() + "/vaultquill-engine";
    std::error_code ec;
    std::filesystem::copy_file(ENGINE_PATH, p, ec);
    if (ec) ADD_FAILURE() << "copying the engine to " << p << ": " << ec.message();
    ::chmod(p.c_str(), 0755);
    return p;
  }();
  return path;
}

bool isRoot() { return ::geteuid() == 0; }

}  // namespace engine::test
