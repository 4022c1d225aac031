// SPDX-License-Identifier: MIT
// The lock wait of the engine these tests run.
#include <chrono>

#include "handlers/ssh_keygen.h"

namespace engine {

std::chrono::milliseconds sshLockWait() { return std::chrono::seconds(2); }

}  // namespace engine
