// SPDX-License-Identifier: MIT
#include "os/host_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "os/checked_exec.h"
#include "os/privileged.h"
#include "os/process.h"
#include "os/process_spawn.h"
#include "os/scoped_fd.h"

namespace engine::os {
namespace {

int makePipe(ScopedFd* readEnd, ScopedFd* writeEnd) {
  int fds[2];
  if (int e = spawn::cloexecPipe(fds); e != 0) return e;
  readEnd->reset(fds[0]);
  writeEnd->reset(fds[1]);
  return 0;
}

// In the child, between fork and exec: only async-signal-safe calls. A
// failure is reported as its errno on the status pipe.
[[noreturn]] void execChild(const HostRun& run, char* const* argv, char* const* envp, int in,
                            int out, int err, int report) {
  // A group of its own, so that whatever it starts can be killed with it.
  (void)::setpgid(0, 0);
  if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(err, STDERR_FILENO) < 0) {
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  const bool moved = run.cwdFd >= 0 ? ::fchdir(run.cwdFd) == 0
                                    : run.cwd.empty() || ::chdir(run.cwd.c_str()) == 0;
  if (!moved) {
    int e = -errno;  // negative: the working folder was at fault
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  // A browser starts its host with default signal actions and none blocked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (run.programFd >= 0) {
    checked::execFile(run.programFd, run.program.c_str(), argv, envp);
  } else {
    ::execve(run.program.c_str(), argv, envp);
  }
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pipes of one run: the host's standard streams and the status pipe
// its start reports on.
struct HostPipes {
  ScopedFd inRead, inWrite, outRead, outWrite, errRead, errWrite, repRead, repWrite;
};

// Time left until deadline in milliseconds, 0 when it has passed.
int msLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Feeds the request to the host and reads its two output streams until both
// end, the deadline passes or the output limit stops the run.
void pump(const HostRun& run, HostPipes* p, std::chrono::steady_clock::time_point deadline,
          HostExit* result) {
  ScopedFd& inWrite = p->inWrite;
  ScopedFd& outRead = p->outRead;
  ScopedFd& errRead = p->errRead;
  size_t written = 0;
  if (run.input.empty()) inWrite.reset();
  char buf[65536];
  bool stop = false;
  while (!stop && (outRead.get() >= 0 || errRead.get() >= 0)) {
    const int left = msLeft(deadline);
    if (left == 0) {
      result->timedOut = true;
      break;
    }
    struct pollfd fds[3];
    ScopedFd* owners[3];
    nfds_t n = 0;
    for (ScopedFd* fd : {&outRead, &errRead}) {
      if (fd->get() < 0) continue;
      fds[n] = {fd->get(), POLLIN, 0};
      owners[n++] = fd;
    }
    if (inWrite.get() >= 0) {
      fds[n] = {inWrite.get(), POLLOUT, 0};
      owners[n++] = &inWrite;
    }
    const int ready = ::poll(fds, n, left);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n && !stop; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == &inWrite) {
        ssize_t put = ::write(inWrite.get(), run.input.data() + written, run.input.size() - written);
        if (put > 0) written += static_cast<size_t>(put);
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == run.input.size()) {
          inWrite.reset();  // all given, or the child stopped reading: it sees the end
        }
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        owners[i]->reset();
        continue;
      }
      const size_t bytes = static_cast<size_t>(r);
      if (owners[i] == &outRead && !run.keepOutputHead) {
        result->out.append(buf, bytes);
        if (result->out.size() > run.maxOutput) {
          result->outputCapped = true;
          stop = true;
        }
      } else {
        // Only a head is kept; the rest is drained so the child never
        // blocks on it, and counted.
        const bool out = owners[i] == &outRead;
        std::string& kept = out ? result->out : result->err;
        const size_t most = out ? run.maxOutput : run.maxLog;
        const size_t keep = std::min(bytes, most - std::min(most, kept.size()));
        kept.append(buf, keep);
        (out ? result->outDropped : result->errDropped) += bytes - keep;
      }
    }
  }
}

// Waits for the host's end until deadline (it may still run once both
// streams closed), killing it and its group at the deadline or the output
// limit; *status is what waitpid gave.
Status awaitEnd(pid_t pid, std::chrono::steady_clock::time_point deadline, HostExit* result,
                int* exitStatus) {
  // Both streams closed: the child may still be running (it can close them
  // and go on), so its end is waited for until the same deadline.
  int status = 0;
  bool reaped = false;
  if (!result->timedOut && !result->outputCapped) {
    int pause = 1;
    for (;;) {
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid) {
        reaped = true;
        break;
      }
      if (ended < 0 && errno != EINTR) return Status::fromErrno("wait", errno);
      const int left = msLeft(deadline);
      if (left == 0) {
        result->timedOut = true;
        break;
      }
      ::poll(nullptr, 0, std::min(left, pause));
      pause = std::min(pause * 2, 50);
    }
  }
  if (result->timedOut || result->outputCapped) {
    // The group, so that a child it started goes too; the child itself in
    // case it could not be given a group of its own.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  while (!reaped && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Status::fromErrno("wait", errno);
  }
  *exitStatus = status;
  return Status();
}

}  // namespace

Status readAll(int fd, std::string* data, size_t maxBytes) {
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::fromErrno("read", errno);
    if (got == 0) return Status();
    if (static_cast<size_t>(got) > maxBytes - std::min(maxBytes, data->size())) {
      return Status::fromErrno("read", EFBIG);
    }
    data->append(buf, static_cast<size_t>(got));
  }
}

void ignoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

Status runHost(const HostRun& run, HostExit* result) {
  *result = HostExit{};
  HostPipes p;
  for (auto [r, w] : {std::pair{&p.inRead, &p.inWrite}, std::pair{&p.outRead, &p.outWrite},
                      std::pair{&p.errRead, &p.errWrite}, std::pair{&p.repRead, &p.repWrite}}) {
    if (int e = makePipe(r, w); e != 0) return Status::fromErrno("pipe", e);
  }
  std::vector<std::string> args = run.args;
  args.insert(args.begin(), run.program);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // environment() is this process's own, or the fixed one of the privileged
  // context, where only a program named by an absolute path is run.
  if (inPrivilegedContext() && (run.program.empty() || run.program[0] != '/')) {
    return Status::fromErrno("exec " + run.program, EINVAL);
  }
  if (inPrivilegedContext() && run.programFd < 0 && !run.namedByCaller) {
    return Status::failure("exec " + run.program + ": as root, only a checked program is run");
  }
  std::vector<std::string> env = environment();
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return Status::fromErrno("fork", errno);
  if (pid == 0) {
    execChild(run, argv.data(), envp.data(), p.inRead.get(), p.outWrite.get(), p.errWrite.get(),
              p.repWrite.get());
  }
  p.inRead.reset();
  p.outWrite.reset();
  p.errWrite.reset();
  p.repWrite.reset();

  // The status pipe closes at exec (close-on-exec) or carries the errno.
  int startErr = 0;
  ssize_t got;
  do {
    got = ::read(p.repRead.get(), &startErr, sizeof startErr);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof startErr)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (startErr < 0) return Status::fromErrno("chdir " + run.cwd, -startErr);
    return Status::fromErrno("exec " + run.program, startErr);
  }

  // Set here too: the kill below must find the group even when it comes
  // before the child got to run.
  (void)::setpgid(pid, pid);
  ::fcntl(p.inWrite.get(), F_SETFL, ::fcntl(p.inWrite.get(), F_GETFL) | O_NONBLOCK);
  const auto deadline = start + std::chrono::milliseconds(run.timeoutMs);
  pump(run, &p, deadline, result);
  int status = 0;
  if (Status s = awaitEnd(pid, deadline, result, &status); !s.ok()) return s;
  result->seconds = secondsSince(start);
  if (WIFEXITED(status)) {
    result->exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->signal = WTERMSIG(status);
  }
  return Status();
}

}  // namespace engine::os
