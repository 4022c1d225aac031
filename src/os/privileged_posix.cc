// SPDX-License-Identifier: MIT
// Linux and macOS: HOME and the folders only root can write on every system
// the engine supports.
#include "os/privileged.h"

namespace engine::os {

std::vector<std::string> fixedEnvironment(const std::string& home) {
  return {"HOME=" + home, "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
}

}  // namespace engine::os
