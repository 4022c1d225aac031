// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/process_spawn.h"

namespace engine::os::spawn {

// There is no pipe2 here; the engine is single-threaded, so no other thread
// can start a program between the two calls.
int cloexecPipe(int fds[2]) {
  if (::pipe(fds) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      int e = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return e;
    }
  }
  return 0;
}

// Every descriptor not named by a file action is closed in the child.
int closeOtherDescriptors(posix_spawn_file_actions_t* /*actions*/, short* flags) {
  *flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

}  // namespace engine::os::spawn
