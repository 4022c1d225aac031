// SPDX-License-Identifier: MIT
#include "os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/privileged.h"
#include "os/process_spawn.h"
#include "os/scoped_fd.h"

// Not declared by every system's <unistd.h> (macOS leaves it out).
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace engine::os {
namespace {

// posix_spawn's file actions and attributes, destroyed with the owner.
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// A pipe whose ends are close-on-exec and numbered 3 or above, so that the
// child's redirections of 0, 1 and 2 can never overwrite one of them (the
// engine may have been started with a standard descriptor closed).
int makePipe(ScopedFd* readEnd, ScopedFd* writeEnd) {
  int fds[2];
  if (int e = spawn::cloexecPipe(fds); e != 0) return e;
  readEnd->reset(fds[0]);
  writeEnd->reset(fds[1]);
  for (ScopedFd* end : {readEnd, writeEnd}) {
    if (end->get() >= 3) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    end->reset(moved);
  }
  return 0;
}

// Everything a child needs that can fail before it starts.
int prepare(SpawnActions* actions, SpawnAttr* attr, int outWrite, int errWrite) {
  // errWrite < 0: the child's stderr is the null device.
  posix_spawn_file_actions_t* fa = actions->get();
  if (int e = ::posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
    return e;
  }
  int e = outWrite >= 0 ? ::posix_spawn_file_actions_adddup2(fa, outWrite, STDOUT_FILENO)
                        : ::posix_spawn_file_actions_addopen(fa, STDOUT_FILENO, "/dev/null",
                                                             O_WRONLY, 0);
  if (e != 0) return e;
  e = errWrite >= 0 ? ::posix_spawn_file_actions_adddup2(fa, errWrite, STDERR_FILENO)
                    : ::posix_spawn_file_actions_addopen(fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (e != 0) return e;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (int e2 = spawn::closeOtherDescriptors(fa, &flags)) return e2;
  // The child starts with no blocked signal and the default broken-pipe
  // action, whatever the engine's own parent left behind.
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  if (int e2 = ::posix_spawnattr_setsigmask(attr->get(), &none)) return e2;
  if (int e2 = ::posix_spawnattr_setsigdefault(attr->get(), &pipeOnly)) return e2;
  return ::posix_spawnattr_setflags(attr->get(), flags);
}

// Reads both pipes (those open) until both reach their end, keeping stdout in
// *out (when given) up to kMaxChildOutputBytes and dropping stderr. Past the
// bound *overflow is set, *out is emptied, and the rest is read and dropped.
// Returns 0 or an errno value.
int drain(ScopedFd* outRead, ScopedFd* errRead, std::string* out, bool* overflow) {
  char buf[65536];
  while (outRead->get() >= 0 || errRead->get() >= 0) {
    struct pollfd fds[2];
    nfds_t n = 0;
    ScopedFd* owners[2];
    for (ScopedFd* fd : {outRead, errRead}) {
      if (fd->get() < 0) continue;
      fds[n] = {fd->get(), POLLIN, 0};
      owners[n++] = fd;
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        owners[i]->reset();  // end of output (or a broken pipe): stop watching it
        continue;
      }
      if (owners[i] != outRead || out == nullptr || *overflow) continue;
      if (out->size() + static_cast<size_t>(got) > kMaxChildOutputBytes) {
        *overflow = true;
        std::string().swap(*out);
        continue;
      }
      out->append(buf, static_cast<size_t>(got));
    }
  }
  return 0;
}

bool holdsZeroByte(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    if (t.find('\0') != std::string::npos) return true;
  }
  return false;
}

// The C form of texts, which must outlive it; exec does not change them.
std::vector<char*> cArray(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

Status notFound(const std::string& name) {
  return Status::failure("exec: \"" + name + "\": executable file not found in $PATH");
}

}  // namespace

Status lookPath(const std::string& name, const char* pathVar, std::string* path) {
  if (name.find('/') != std::string::npos) {
    *path = name;
    return Status();
  }
  if (name.empty() || pathVar == nullptr) return notFound(name);
  std::string_view rest = pathVar;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty or relative entry would name a program in whatever folder the
    // browser started the engine in; only absolute folders are searched.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) continue;
    *path = std::move(candidate);
    return Status();
  }
  return notFound(name);
}

Status runChild(const ChildProgram& child, ChildExit* result) {
  *result = ChildExit();
  if (child.argv.empty()) return Status::fromErrno("", EINVAL);
  std::string resolved;
  if (Status s = lookPath(child.argv[0], programSearchPath(), &resolved); !s.ok()) return s;

  // A zero byte would silently cut an argument short.
  // The child's own environment is used where it stands, not copied: it may
  // hold a secret that its owner wipes afterwards.
  std::vector<std::string> inherited;
  if (!child.env) inherited = environment();
  const std::vector<std::string>& env = child.env ? *child.env : inherited;
  if (holdsZeroByte(child.argv) || holdsZeroByte(env)) return Status::fromErrno("", EINVAL);
  std::vector<char*> argv = cArray(child.argv);
  std::vector<char*> envp = cArray(env);

  ScopedFd outRead, outWrite, errRead, errWrite;
  const bool capture = child.output == ChildOutput::kCapture;
  if (capture) {
    if (int e = makePipe(&outRead, &outWrite)) return Status::fromErrno("pipe", e);
  }
  if (child.errors == ChildErrors::kCollect) {
    if (int e = makePipe(&errRead, &errWrite)) return Status::fromErrno("pipe", e);
  }

  SpawnActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) return Status::fromErrno("posix_spawn", ENOMEM);
  if (int e = prepare(&actions, &attr, capture ? outWrite.get() : -1,
                      errWrite.get())) {
    return Status::fromErrno("posix_spawn", e);
  }
  pid_t pid = -1;
  // The exec failure itself (ENOEXEC, EACCES, ...) comes back as the result.
  if (int e = ::posix_spawn(&pid, resolved.c_str(), actions.get(), attr.get(), argv.data(),
                            envp.data())) {
    return Status::fromErrno("", e);
  }
  // Only the child may hold the write ends now, so each read end sees its end
  // of file when the child (and anything it started) is done with it.
  outWrite.reset();
  errWrite.reset();
  bool overflow = false;
  int drainErr = drain(&outRead, &errRead, capture ? &result->output : nullptr, &overflow);
  outRead.reset();
  errRead.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Status::fromErrno("wait", errno);
  }
  if (WIFSIGNALED(status)) {
    result->signal = WTERMSIG(status);
    return Status::failure("signal: " + signalText(result->signal));
  }
  result->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result->exitCode != 0) return Status::failure("exit status " + std::to_string(result->exitCode));
  if (drainErr != 0) return Status::fromErrno("read", drainErr);
  if (overflow) return Status::failure("output too large");
  return Status();
}

std::vector<std::string> environment() {
  if (inPrivilegedContext()) return privilegedEnvironment();
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::string signalText(int signal) {
  struct Name {
    int signal;
    const char* text;
  };
  // The usual descriptions, in lower case. Numbers differ between systems,
  // so the table is keyed by the names.
  static constexpr Name kNames[] = {
    {SIGHUP, "hangup"},
    {SIGINT, "interrupt"},
    {SIGQUIT, "quit"},
    {SIGILL, "illegal instruction"},
    {SIGTRAP, "trace/breakpoint trap"},
    {SIGABRT, "aborted"},
    {SIGBUS, "bus error"},
    {SIGFPE, "floating point exception"},
    {SIGKILL, "killed"},
    {SIGUSR1, "user defined signal 1"},
    {SIGSEGV, "segmentation fault"},
    {SIGUSR2, "user defined signal 2"},
    {SIGPIPE, "broken pipe"},
    {SIGALRM, "alarm clock"},
    {SIGTERM, "terminated"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "stack fault"},
#endif
    {SIGCHLD, "child exited"},
    {SIGCONT, "continued"},
    {SIGSTOP, "stopped (signal)"},
    {SIGTSTP, "stopped"},
    {SIGTTIN, "stopped (tty input)"},
    {SIGTTOU, "stopped (tty output)"},
    {SIGURG, "urgent I/O condition"},
    {SIGXCPU, "CPU time limit exceeded"},
    {SIGXFSZ, "file size limit exceeded"},
    {SIGVTALRM, "virtual timer expired"},
    {SIGPROF, "profiling timer expired"},
    {SIGWINCH, "window changed"},
    {SIGIO, "I/O possible"},
#ifdef SIGPWR
    {SIGPWR, "power failure"},
#endif
    {SIGSYS, "bad system call"},
#ifdef SIGEMT
    {SIGEMT, "EMT trap"},
#endif
#ifdef SIGINFO
    {SIGINFO, "information request"},
#endif
  };
  for (const Name& n : kNames) {
    if (n.signal == signal) return n.text;
  }
  return "signal " + std::to_string(signal);
}

}  // namespace engine::os
