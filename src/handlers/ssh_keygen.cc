// SPDX-License-Identifier: MIT
#include "handlers/ssh_keygen.h"

#include "logger.h"

namespace engine {

// Not built yet: ends like an unknown command.
void generateSSH(const os::ProcessFacts&, const std::string&, const std::string&, const std::string&,
                 const std::string&) {
  logger::fatal("Unknown command - exit");
}

}  // namespace engine
