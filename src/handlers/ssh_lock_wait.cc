// SPDX-License-Identifier: MIT
// The deadline for the SSH folder's lock, alone in its file: the linker takes
// this file from the core library only when nothing else defines
// sshLockWait, so a test build of the engine can bring a shorter one.
#include <chrono>

#include "handlers/ssh_keygen.h"

namespace engine {

// 20 minutes. Measured on a shared 2-core x86-64 machine (OpenSSH 9.2,
// OpenSSL 3.0), an RSA key of 16384 bits, the largest ssh-keygen makes, took
// 131 to 154 s of processor time and, with the machine busy with other
// builds, up to 878 s (about 15 minutes) from start to end; 8192 bits took
// 6 s. The deadline stays above the slowest of those with a third to spare.
std::chrono::milliseconds sshLockWait() { return std::chrono::minutes(20); }

}  // namespace engine
