// SPDX-License-Identifier: MIT
// Windows: the user's profile folder, the variables Windows' own libraries
// look for the system folder by, and a PATH of the system's folders only,
// all taken from the system itself rather than from the caller.
#include <windows.h>

#include "os/privileged.h"
#include "os/win32_windows.h"

namespace engine::os {

std::vector<std::string> fixedEnvironment(const std::string& home) {
  std::wstring buf(MAX_PATH + 1, L'\0');
  UINT n = ::GetSystemWindowsDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
  if (n >= buf.size()) {
    buf.assign(n + 1, L'\0');
    n = ::GetSystemWindowsDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
  }
  buf.resize(n < buf.size() ? n : 0);
  const std::string root = buf.empty() ? std::string("C:\\Windows") : win::narrow(buf);
  const std::string drive = root.size() >= 2 && root[1] == ':' ? root.substr(0, 2) : "C:";
  return {"HOME=" + home,
          "USERPROFILE=" + home,
          "SystemRoot=" + root,
          "windir=" + root,
          "SystemDrive=" + drive,
          "PATH=" + root + "\\System32;" + root + ";" + root + "\\System32\\Wbem;" + root +
              "\\System32\\OpenSSH"};
}

}  // namespace engine::os
