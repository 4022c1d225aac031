// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include "os/checked_exec.h"

namespace engine::os::checked {

// There is no O_PATH here: folders are opened for reading (root, the one
// that needs the checked walk, may read any), and the file at the end
// without blocking, so a named pipe put there cannot stall the walk.
int folderFlags() { return O_RDONLY | O_DIRECTORY | O_CLOEXEC; }
int fileFlags() { return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC; }

// There is no fexecve here: the file is run by the path it was found at. The
// walk checked every folder on that path, so only root could have changed
// what it names since.
void execFile(int /*fd*/, const char* path, char* const argv[], char* const envp[]) {
  ::execve(path, argv, envp);
}

}  // namespace engine::os::checked
