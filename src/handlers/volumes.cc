// SPDX-License-Identifier: MIT
#include "handlers/volumes.h"

#include "logger.h"

namespace engine {

// Not built yet: ends like an unknown command.
void sendPaths() { logger::fatal("Unknown command - exit"); }
Status getPaths(std::optional<std::vector<std::string>>*) { return Status::failure("not built"); }

}  // namespace engine
