// SPDX-License-Identifier: MIT
// "GenerateSSH": a new key pair in ~/.ssh through ssh-keygen.
#pragma once

#include <string>

#include "os/self.h"

namespace engine {

void generateSSH(const os::ProcessFacts& facts, const std::string& fileName,
                 const std::string& algorithm, const std::string& bits,
                 const std::string& passphrase);

}  // namespace engine
