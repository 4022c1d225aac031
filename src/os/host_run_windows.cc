// SPDX-License-Identifier: MIT
// Running a native messaging host the way a browser does, on Windows:
// CreateProcessW with three pipes as its standard handles and nothing else
// inherited, the host and whatever it starts kept in a job object that ends
// them together at the time limit, and what is kept of its output bounded.
#include <windows.h>
// After <windows.h>, which it needs:
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "os/child_start_windows.h"
#include "os/host_run.h"
#include "os/path.h"
#include "os/privileged.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

using win::Handle;

// A pipe whose child end (the write end, or the read end for its input)
// may be inherited and whose other end stays here.
bool makePipe(Handle* ours, Handle* theirs, bool childReads) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return false;
  ours->reset(childReads ? w : r);
  theirs->reset(childReads ? r : w);
  return ::SetHandleInformation(ours->get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

// Reads one of the host's output pipes to its end: at most `most` bytes are
// kept, the rest counted (keepHead) or, past the limit, the run is stopped.
struct Drain {
  HANDLE pipe = nullptr;
  std::string* kept = nullptr;
  size_t* dropped = nullptr;
  size_t most = 0;
  bool keepHead = true;
  std::atomic<bool>* capped = nullptr;  // set when the limit stops the run
  HANDLE stop = nullptr;                // signalled then
};

DWORD WINAPI drainThread(void* arg) {
  Drain* d = static_cast<Drain*>(arg);
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(d->pipe, buf, sizeof buf, &n, nullptr) || n == 0) return 0;
    if (!d->keepHead) {
      d->kept->append(buf, n);
      if (d->kept->size() > d->most) {
        d->capped->store(true);
        ::SetEvent(d->stop);
        return 0;
      }
      continue;
    }
    const size_t keep = std::min<size_t>(n, d->most - std::min(d->most, d->kept->size()));
    d->kept->append(buf, keep);
    *d->dropped += n - keep;
  }
}

// Writes the request to the host's input, then closes it; a host that stops
// reading ends the write.
struct Feed {
  HANDLE pipe = nullptr;
  const std::string* input = nullptr;
};

DWORD WINAPI feedThread(void* arg) {
  Feed* f = static_cast<Feed*>(arg);
  size_t written = 0;
  while (written < f->input->size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(f->input->size() - written, 1u << 20));
    if (!::WriteFile(f->pipe, f->input->data() + written, chunk, &n, nullptr)) break;
    written += n;
  }
  ::CloseHandle(f->pipe);
  return 0;
}

// The folder part of a Windows path, either slash separating.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  return path.substr(0, slash == 2 && path[1] == ':' ? 3 : slash);
}

// The same file: one volume, one file index.
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x = {}, y = {};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Time left until deadline in milliseconds, 0 when it has passed.
DWORD msLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

// Whether run's program may be run here, *app its wide path; a checked
// one (programFd) is held open in *pinned while it starts.
Status checkProgram(const HostRun& run, std::wstring* app, Handle* pinned) {
  for (const std::string& a : run.args) {
    if (a.find('\0') != std::string::npos) return Status::fromErrno("exec " + run.program, EINVAL);
  }
  if (run.program.find('\0') != std::string::npos) return Status::fromErrno("exec " + run.program, EINVAL);
  *app = win::widen(run.program);
  if (win::mayNameDevice(*app)) return Status::fromErrno("exec " + run.program, ENODEV);
  // Elevated, only a program named by an absolute path is run.
  if (inPrivilegedContext() && !isAbsolutePath(run.program)) {
    return Status::fromErrno("exec " + run.program, EINVAL);
  }
  if (inPrivilegedContext() && run.programFd < 0 && !run.namedByCaller) {
    return Status::failure("exec " + run.program +
                           ": as an administrator, only a checked program is run");
  }
  // A program that was checked (programFd) cannot be run from its handle
  // here: its path is opened again, sharing it for reading only, so that no
  // one may change, rename or remove it (nor a folder above it) until the
  // system has started it, and it must be the very file that was checked.
  if (run.programFd >= 0) {
    pinned->reset(::CreateFileW(app->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!pinned->valid()) return Status::fromErrno("exec " + run.program, win::errnoOf(::GetLastError()));
    if (!sameFile(pinned->get(), win::handleOf(run.programFd))) {
      return Status::failure(run.program + ": replaced since it was checked");
    }
  }
  return Status();
}

// Feeds the request to the started host and drains its two output streams
// from threads of their own until both end and the host ends, or the time
// or the output limit comes first.
Status exchange(const HostRun& run, const win::StartedChild& child, Handle* inOurs,
                Handle* outOurs, Handle* errOurs, std::chrono::steady_clock::time_point start,
                HostExit* result) {
  const Handle& process = child.process;
  const Handle& job = child.job;
  std::atomic<bool> capped{false};
  Handle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  size_t ignored = 0;
  Drain outDrain{outOurs->get(), &result->out, run.keepOutputHead ? &result->outDropped : &ignored,
                 run.maxOutput, run.keepOutputHead, &capped, stop.get()};
  Drain errDrain{errOurs->get(), &result->err, &result->errDropped, run.maxLog, true, &capped,
                 stop.get()};
  Handle outThread(::CreateThread(nullptr, 0, drainThread, &outDrain, 0, nullptr));
  Handle errThread(::CreateThread(nullptr, 0, drainThread, &errDrain, 0, nullptr));
  // The request goes in from a thread of its own, which closes the pipe when
  // done: a host that never reads it cannot stall this process.
  Feed feed{inOurs->get(), &run.input};
  Handle feedThreadHandle;
  if (!run.input.empty()) {
    feedThreadHandle.reset(::CreateThread(nullptr, 0, feedThread, &feed, 0, nullptr));
  }
  if (feedThreadHandle.valid()) {
    inOurs->release();
  } else {
    inOurs->reset();
  }
  if (!outThread.valid() || !errThread.valid()) {
    ::TerminateJobObject(job.get(), 1);
    if (feedThreadHandle.valid()) ::WaitForSingleObject(feedThreadHandle.get(), INFINITE);
    if (outThread.valid()) ::WaitForSingleObject(outThread.get(), INFINITE);
    if (errThread.valid()) ::WaitForSingleObject(errThread.get(), INFINITE);
    return Status::fromErrno("CreateThread", win::errnoOf(::GetLastError()));
  }

  const auto deadline = start + std::chrono::milliseconds(run.timeoutMs);
  // Both output streams end and the host ends, or the time or the output
  // limit comes first.
  for (HANDLE waited : {outThread.get(), errThread.get(), process.get()}) {
    HANDLE both[2] = {waited, stop.get()};
    const DWORD w = ::WaitForMultipleObjects(2, both, FALSE, msLeft(deadline));
    if (w == WAIT_OBJECT_0) continue;
    if (w == WAIT_OBJECT_0 + 1) {
      result->outputCapped = true;
    } else {
      result->timedOut = true;
    }
    break;
  }
  if (result->timedOut || result->outputCapped) {
    ::TerminateJobObject(job.get(), 1);
    // The host's ends are gone with it: the readers see the end.
    ::WaitForSingleObject(outThread.get(), INFINITE);
    ::WaitForSingleObject(errThread.get(), INFINITE);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  if (feedThreadHandle.valid()) {
    // The host has ended: a write still blocked fails now.
    ::CancelSynchronousIo(feedThreadHandle.get());
    ::WaitForSingleObject(feedThreadHandle.get(), INFINITE);
  }
  return Status();
}

}  // namespace

Status readAll(int fd, std::string* data, size_t maxBytes) {
  char buf[65536];
  for (;;) {
    const int got = ::_read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EPIPE) return Status();  // the writer has gone: the end
      return Status::fromErrno("read", errno);
    }
    if (got == 0) return Status();
    if (static_cast<size_t>(got) > maxBytes - std::min(maxBytes, data->size())) {
      return Status::fromErrno("read", EFBIG);
    }
    data->append(buf, static_cast<size_t>(got));
  }
}

// No signal ends a process that writes to a closed pipe here: the write
// fails.
void ignoreBrokenPipeSignal() {}

Status runHost(const HostRun& run, HostExit* result) {
  *result = HostExit{};
  std::wstring app;
  Handle pinned;
  if (Status s = checkProgram(run, &app, &pinned); !s.ok()) return s;
  std::wstring line;
  win::appendQuoted(&line, app);
  for (const std::string& a : run.args) win::appendQuoted(&line, win::widen(a));
  // The working folder: the one given, else (a checked program run from
  // its folder) the program's own folder.
  std::string cwd = run.cwd;
  if (cwd.empty() && run.cwdFd >= 0) cwd = folderOf(run.program);
  const std::wstring wideCwd = win::widen(cwd);

  Handle inOurs, inTheirs, outOurs, outTheirs, errOurs, errTheirs;
  if (!makePipe(&inOurs, &inTheirs, true) || !makePipe(&outOurs, &outTheirs, false) ||
      !makePipe(&errOurs, &errTheirs, false)) {
    return Status::fromErrno("pipe", win::errnoOf(::GetLastError()));
  }
  // Elevated, the host gets the fixed environment (os/privileged.h), not
  // ours: "NAME=value" entries, each ending in a zero, one more at the end.
  std::wstring envBlock;
  if (inPrivilegedContext()) {
    for (const std::string& entry : privilegedEnvironment()) {
      envBlock += win::widen(entry);
      envBlock.push_back(L'\0');
    }
    envBlock.push_back(L'\0');
  }

  const auto start = std::chrono::steady_clock::now();
  win::StartedChild child;
  win::StartFailure failure;
  if (!win::startChild(app, &line, {inTheirs.get(), outTheirs.get(), errTheirs.get()},
                       CREATE_NO_WINDOW, envBlock.empty() ? nullptr : envBlock.data(),
                       cwd.empty() ? nullptr : wideCwd.c_str(), &child, &failure)) {
    if (failure.step != nullptr) return Status::fromErrno(failure.step, win::errnoOf(failure.error));
    // A missing working folder, like a missing program, is ERROR_DIRECTORY
    // or ERROR_PATH_NOT_FOUND: the message names both.
    if (failure.error == ERROR_DIRECTORY) return Status::fromErrno("chdir " + cwd, ENOENT);
    return Status::fromErrno("exec " + run.program, win::errnoOf(failure.error));
  }
  pinned.reset();
  // Only the host holds its ends now: each of ours sees the end when the
  // host (and whatever it started) is done with it.
  inTheirs.reset();
  outTheirs.reset();
  errTheirs.reset();

  if (Status s = exchange(run, child, &inOurs, &outOurs, &errOurs, start, result); !s.ok()) {
    return s;
  }
  result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A status that cannot be read is no success.
  DWORD code = 0;
  if (::WaitForSingleObject(child.process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(child.process.get(), &code)) {
    result->exitCode = -1;
    return Status::fromErrno("the host's exit status cannot be read", win::errnoOf(::GetLastError()));
  }
  result->exitCode = static_cast<int>(code);
  return Status();
}

}  // namespace engine::os
