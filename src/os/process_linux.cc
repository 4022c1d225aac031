// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/process_spawn.h"

namespace engine::os::spawn {

int cloexecPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

int closeOtherDescriptors(posix_spawn_file_actions_t* actions, short* /*flags*/) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child closes everything from 3 up after its own redirections, so even
  // a descriptor inherited without close-on-exec stays behind.
  return ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
  // No close-from action: mark every open descriptor from 3 up close-on-exec
  // instead. The engine never starts another program that would need one.
  (void)actions;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return errno;
  const int own = ::dirfd(dir);
  while (struct dirent* ent = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(ent->d_name, &end, 10);
    if (end == ent->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    int fl = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (fl >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, fl | FD_CLOEXEC);
  }
  ::closedir(dir);
  return 0;
#endif
}

}  // namespace engine::os::spawn
