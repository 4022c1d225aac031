// SPDX-License-Identifier: MIT
// The platform's part of starting a child process (process_linux.cc,
// process_macos.cc), used only by process_posix.cc.
#pragma once

#include <spawn.h>

namespace engine::os::spawn {

// pipe(2) with both ends close-on-exec. Returns 0 or an errno value.
int cloexecPipe(int fds[2]);

// Arranges that the child started with these actions and attributes keeps
// descriptors 0, 1 and 2 only. *flags gets the attribute flags this needs;
// the caller sets them. Returns 0 or an errno value.
int closeOtherDescriptors(posix_spawn_file_actions_t* actions, short* flags);

}  // namespace engine::os::spawn
