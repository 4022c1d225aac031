// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/checked_exec.h"

namespace engine::os::checked {

// O_PATH needs only search permission on the folders and opens nothing for
// reading: a device or a named pipe is never acted on.
int folderFlags() { return O_PATH | O_DIRECTORY | O_CLOEXEC; }
int fileFlags() { return O_PATH | O_CLOEXEC; }

void execFile(int fd, const char* /*path*/, char* const argv[], char* const envp[]) {
  ::fexecve(fd, argv, envp);
  // A script is read by its interpreter through /dev/fd/N, which must then
  // stay open across the exec; a binary does without.
  if (errno == ENOENT && ::fcntl(fd, F_SETFD, 0) == 0) ::fexecve(fd, argv, envp);
}

}  // namespace engine::os::checked
