// SPDX-License-Identifier: MIT
// Runs a program as the same user without an administrator's rights: with
// the limited token linked to this process's full one, as a user's own
// programs run when the system asks before elevating. The tests start the
// engine this way to exercise what it does for a normal user, since wine
// starts every program elevated. Usage: run-unelevated PROGRAM [ARG...];
// exits with the program's exit code, 125 when it could not be started.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument quoted, where it needs it, for the command line the C
// run-time splits again.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

int fail(const char* what) {
  std::fprintf(stderr, "run-unelevated: %s failed: %lu\n", what, ::GetLastError());
  return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 125;
  HANDLE self = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &self)) return fail("OpenProcessToken");
  TOKEN_LINKED_TOKEN linked = {};
  DWORD n = 0;
  if (!::GetTokenInformation(self, TokenLinkedToken, &linked, sizeof linked, &n)) {
    return fail("GetTokenInformation(TokenLinkedToken)");
  }
  HANDLE primary = nullptr;
  if (!::DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                          TokenPrimary, &primary)) {
    return fail("DuplicateTokenEx");
  }
  std::wstring line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + quoted(argv[i]);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessAsUserW(primary, argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &si, &pi)) {
    return fail("CreateProcessAsUserW");
  }
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 125;
  ::GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
