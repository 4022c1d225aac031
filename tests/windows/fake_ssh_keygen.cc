// SPDX-License-Identifier: MIT
// Stands in for ssh-keygen.exe in the Windows round trips: asks the program
// in SSH_ASKPASS for the passphrase (as ssh-keygen does), then writes after
// -f an OpenSSH private key whose cipher is "aes256-ctr" when an answer came
// and "none" otherwise, and the ".pub" beside it.
#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t buf[4096];
  const DWORD n = ::GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

// What the askpass program prints for the prompt, without its line end.
std::string ask(const std::wstring& program) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return "";
  ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = w;
  si.hStdError = w;
  si.hStdInput = nullptr;
  std::wstring line = L"\"" + program + L"\" \"Enter passphrase (empty for no passphrase): \"";
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return "";
  }
  ::CloseHandle(w);
  std::string out;
  char buf[512];
  DWORD n = 0;
  while (::ReadFile(r, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(r);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

bool write(const std::wstring& path, const std::string& text) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  ::CloseHandle(h);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring key;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"-f") key = argv[i + 1];
  }
  if (key.empty()) return 2;
  const std::wstring askpass = variable(L"SSH_ASKPASS");
  const std::string answer = askpass.empty() ? "" : ask(askpass);
  const std::string cipher = answer.empty() ? "none" : "aes256-ctr";
  std::string blob("openssh-key-v1\0", 15);
  const size_t n = cipher.size();
  blob += static_cast<char>(n >> 24);
  blob += static_cast<char>(n >> 16);
  blob += static_cast<char>(n >> 8);
  blob += static_cast<char>(n);
  blob += cipher;
  const std::string pem = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64(blob) +
                          "\n-----END OPENSSH PRIVATE KEY-----\n";
  if (!write(key, pem) || !write(key + L".pub", "ssh-fake AAAA fake\n")) return 1;
  return 0;
}
