// SPDX-License-Identifier: MIT
#include "os/child_start_windows.h"

namespace engine::os::win {

bool startChild(const std::wstring& app, std::wstring* line, const HANDLE (&std)[3], DWORD flags,
                wchar_t* environment, const wchar_t* cwd, StartedChild* child,
                StartFailure* failure) {
  // Only these handles reach the child, whatever else is inheritable; one
  // handle given for two streams is listed once.
  HANDLE inherit[3] = {std[0], std[1], std[2]};
  const DWORD inheritCount = inherit[1] == inherit[2] ? 2 : 3;
  SIZE_T attrSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::string attrBuf(attrSize, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) ||
      !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                   inheritCount * sizeof(HANDLE), nullptr, nullptr)) {
    *failure = {"CreateProcess", ::GetLastError()};
    return false;
  }
  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = inherit[0];
  si.StartupInfo.hStdOutput = inherit[1];
  si.StartupInfo.hStdError = inherit[2];
  si.lpAttributeList = attrs;

  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) {
    *failure = {"CreateJobObject", ::GetLastError()};
    ::DeleteProcThreadAttributeList(attrs);
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION pi = {};
  const BOOL started = ::CreateProcessW(
      app.c_str(), line->data(), nullptr, nullptr, TRUE,
      CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | flags,
      environment, cwd, &si.StartupInfo, &pi);
  const DWORD startErr = ::GetLastError();
  ::DeleteProcThreadAttributeList(attrs);
  if (!started) {
    *failure = {nullptr, startErr};
    return false;
  }
  child->process.reset(pi.hProcess);
  const Handle thread(pi.hThread);
  ::AssignProcessToJobObject(job.get(), child->process.get());
  ::ResumeThread(thread.get());
  child->job = std::move(job);
  return true;
}

}  // namespace engine::os::win
