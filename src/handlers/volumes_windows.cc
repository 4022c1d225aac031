// SPDX-License-Identifier: MIT
// The mounted volumes on Windows are the drives: the reply lists the root of
// each drive on a fixed disk, on removable media or on a network share
// ("C:\", "E:\"), in drive-letter order, in the same form as the listing
// elsewhere (one line each, the last line empty). Optical drives, RAM disks
// and drives of unknown type are left out: an empty optical drive answers
// slowly or with an error, and neither holds a user's own files. Only the
// roots are listed, not every folder below them.
#include "handlers/volumes.h"

#include <unistd.h>
#include <windows.h>

#include "os/fs.h"
#include "os/win32_windows.h"

namespace engine {

Status getPaths(std::optional<std::vector<std::string>>* paths) {
  paths->reset();
  wchar_t buf[512];
  const DWORD n = ::GetLogicalDriveStringsW(sizeof buf / sizeof buf[0], buf);
  if (n == 0 || n >= sizeof buf / sizeof buf[0]) {
    Status s = Status::fromErrno("GetLogicalDriveStrings", os::win::errnoOf(::GetLastError()));
    (void)os::writeAll(STDERR_FILENO, "Error: " + s.text() + "\n");
    return s;
  }
  std::string listing;
  for (const wchar_t* root = buf; *root != L'\0'; root += wcslen(root) + 1) {
    const UINT type = ::GetDriveTypeW(root);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_REMOTE) continue;
    listing += os::win::narrow(root);
    listing += '\n';
  }
  *paths = splitLines(listing);
  return Status();
}

}  // namespace engine
