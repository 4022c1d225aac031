// SPDX-License-Identifier: MIT
// Child processes on Windows: CreateProcessW with an explicit UTF-16
// environment block, only the handles given inherited (the null device and
// the pipes made for the child), and the child and whatever it starts kept
// in a job object that ends them together when the engine lets go of it.
#include <windows.h>

#include <cerrno>

#include "os/child_start_windows.h"
#include "os/privileged.h"
#include "os/process.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

using win::Handle;

Status notFound(const std::string& name) {
  return Status::failure("exec: \"" + name + "\": executable file not found in $PATH");
}

bool isAbsoluteFolder(std::string_view dir) {
  return (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) ||
         (dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/'));
}

bool isRegularFile(const std::string& path) {
  const std::wstring wide = win::widen(path);
  if (win::mayNameDevice(wide)) return false;
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// name, or name.exe, in dir.
bool findIn(std::string_view dir, const std::string& name, std::string* path) {
  std::string candidate(dir);
  if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
  candidate += name;
  for (const char* ext : {".exe", ""}) {
    std::string full = candidate + ext;
    if (isRegularFile(full)) {
      *path = std::move(full);
      return true;
    }
  }
  return false;
}

void wipeWide(std::wstring* text) {
  ::SecureZeroMemory(text->data(), text->capacity() * sizeof(wchar_t));
}

// Reads a pipe to its end; keeps at most `limit` bytes in *out (when given).
struct Drain {
  HANDLE pipe = nullptr;
  std::string* out = nullptr;
  bool overflow = false;
  DWORD error = 0;
};

void drainPipe(Drain* d) {
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(d->pipe, buf, sizeof buf, &n, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_BROKEN_PIPE) d->error = err;
      return;
    }
    if (n == 0) return;
    if (d->out == nullptr || d->overflow) continue;
    if (d->out->size() + n > kMaxChildOutputBytes) {
      d->overflow = true;
      std::string().swap(*d->out);
      continue;
    }
    d->out->append(buf, n);
  }
}

DWORD WINAPI drainThread(void* arg) {
  drainPipe(static_cast<Drain*>(arg));
  return 0;
}

// A pipe whose read end stays with the engine and whose write end may be
// inherited.
bool makePipe(Handle* readEnd, Handle* writeEnd) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return false;
  readEnd->reset(r);
  writeEnd->reset(w);
  return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

HANDLE openNull(DWORD access) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                       nullptr);
}

}  // namespace

Status lookPath(const std::string& name, const char* pathVar, std::string* path) {
  if (name.find_first_of("/\\") != std::string::npos || (name.size() > 1 && name[1] == ':')) {
    *path = name;
    return Status();
  }
  if (name.empty()) return notFound(name);
  // The system's own OpenSSH tools come first, wherever PATH points.
  std::wstring root(MAX_PATH, L'\0');
  const UINT n = ::GetSystemDirectoryW(root.data(), static_cast<UINT>(root.size()));
  if (n > 0 && n < root.size()) {
    root.resize(n);
    if (findIn(win::narrow(root) + "\\OpenSSH", name, path)) return Status();
  }
  if (pathVar == nullptr) return notFound(name);
  std::string_view rest = pathVar;
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    std::string_view dir = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // Only absolute folders: never one relative to where the browser started us.
    if (!isAbsoluteFolder(dir)) continue;
    if (findIn(dir, name, path)) return Status();
  }
  return notFound(name);
}

Status runChild(const ChildProgram& child, ChildExit* result) {
  *result = ChildExit();
  if (child.argv.empty()) return Status::fromErrno("", EINVAL);
  std::string resolved;
  std::string pathVar;
  const bool hasPath = inPrivilegedContext() ? (pathVar = programSearchPath(), true)
                                             : win::variable(L"PATH", &pathVar);
  if (Status s = lookPath(child.argv[0], hasPath ? pathVar.c_str() : nullptr, &resolved); !s.ok()) {
    return s;
  }
  for (const std::string& a : child.argv) {
    if (a.find('\0') != std::string::npos) return Status::fromErrno("", EINVAL);
  }

  std::wstring line;
  win::appendQuoted(&line, win::widen(resolved));
  for (size_t i = 1; i < child.argv.size(); ++i) win::appendQuoted(&line, win::widen(child.argv[i]));
  // The environment block: "NAME=value" entries, each ending in a zero, and
  // one more zero at the end. It may hold a secret: wiped after use.
  std::wstring envBlock;
  const std::vector<std::string> inherited = child.env ? std::vector<std::string>() : environment();
  const std::vector<std::string>& env = child.env ? *child.env : inherited;
  for (const std::string& entry : env) {
    if (entry.find('\0') != std::string::npos) {
      wipeWide(&envBlock);
      return Status::fromErrno("", EINVAL);
    }
    std::wstring w = win::widen(entry);
    envBlock += w;
    envBlock.push_back(L'\0');
    wipeWide(&w);
  }
  if (envBlock.empty()) envBlock.push_back(L'\0');
  envBlock.push_back(L'\0');

  Handle outRead, outWrite, errRead, errWrite;
  const bool capture = child.output == ChildOutput::kCapture;
  Handle nullIn(openNull(GENERIC_READ));
  Handle nullOut(openNull(GENERIC_WRITE));
  if (!nullIn.valid() || !nullOut.valid()) return Status::fromErrno("open NUL", win::errnoOf(::GetLastError()));
  if (capture && !makePipe(&outRead, &outWrite)) return Status::fromErrno("pipe", win::errnoOf(::GetLastError()));
  if (child.errors == ChildErrors::kCollect && !makePipe(&errRead, &errWrite)) {
    return Status::fromErrno("pipe", win::errnoOf(::GetLastError()));
  }
  const std::wstring app = win::widen(resolved);
  win::StartedChild started;
  win::StartFailure failure;
  const bool ok = win::startChild(
      app, &line,
      {nullIn.get(), capture ? outWrite.get() : nullOut.get(),
       errWrite.valid() ? errWrite.get() : nullOut.get()},
      DETACHED_PROCESS, envBlock.data(), nullptr, &started, &failure);
  wipeWide(&envBlock);
  if (!ok) {
    return Status::fromErrno(failure.step != nullptr ? failure.step : "", win::errnoOf(failure.error));
  }
  // The child and its own children end with the engine's hold on the job.
  const Handle& process = started.process;
  // Only the child may hold the write ends now, so each read end sees its end
  // when the child (and anything it started) is done with it.
  outWrite.reset();
  errWrite.reset();
  nullIn.reset();
  nullOut.reset();

  Drain errDrain{errRead.get(), nullptr, false, 0};
  Handle errThread;
  if (errRead.valid()) errThread.reset(::CreateThread(nullptr, 0, drainThread, &errDrain, 0, nullptr));
  if (errRead.valid() && !errThread.valid()) drainPipe(&errDrain);  // no thread: after stdout
  Drain outDrain{outRead.get(), capture ? &result->output : nullptr, false, 0};
  if (outRead.valid()) drainPipe(&outDrain);
  if (errThread.valid()) ::WaitForSingleObject(errThread.get(), INFINITE);

  // A status that cannot be read is no success.
  DWORD code = 0;
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.get(), &code)) {
    result->exitCode = -1;
    return Status::fromErrno("the exit status cannot be read", win::errnoOf(::GetLastError()));
  }
  result->exitCode = static_cast<int>(code);
  if (code != 0) return Status::failure("exit status " + std::to_string(result->exitCode));
  if (outDrain.error != 0) return Status::fromErrno("read", win::errnoOf(outDrain.error));
  if (errDrain.error != 0) return Status::fromErrno("read", win::errnoOf(errDrain.error));
  if (outDrain.overflow) return Status::failure("output too large");
  return Status();
}

std::string signalText(int signal) { return "signal " + std::to_string(signal); }

std::vector<std::string> environment() {
  if (inPrivilegedContext()) return privilegedEnvironment();
  std::vector<std::string> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* p = block; *p != L'\0';) {
    std::wstring_view entry(p);
    // "=C:=C:\..." entries hold the working folder of each drive, not variables.
    if (entry.front() != L'=') out.push_back(win::narrow(entry));
    p += entry.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return out;
}

}  // namespace engine::os
