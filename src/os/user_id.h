// SPDX-License-Identifier: MIT
#pragma once

namespace engine::os {

// A user as the engine tells users apart: the user id on POSIX systems (the
// same type as uid_t there). Windows has no such number: there 0 stands for
// a process with an administrator's full rights (acting for every user, as
// root does) and 1 for any other.
using UserId = unsigned int;

}  // namespace engine::os
