// SPDX-License-Identifier: MIT
// Linux: a rename that never replaces (renameat2 with RENAME_NOREPLACE); on a
// file system that does not offer it, a hard link, which never replaces
// either, and then the removal of the old name.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "os/fs_internal.h"

namespace engine::os {

int renameNoReplace(int folderFd, const char* from, const char* to) {
  if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(folderFd, from, folderFd, to, 0) != 0) return errno;
  (void)::unlinkat(folderFd, from, 0);
  return 0;
}

}  // namespace engine::os
