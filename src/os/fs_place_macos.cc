// SPDX-License-Identifier: MIT
// macOS: a rename that never replaces (renameatx_np with RENAME_EXCL).
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "os/fs_internal.h"

namespace engine::os {

int renameNoReplace(int folderFd, const char* from, const char* to) {
  if (::renameatx_np(folderFd, from, folderFd, to, RENAME_EXCL) == 0) return 0;
  return errno;
}

}  // namespace engine::os
