// SPDX-License-Identifier: MIT
#include "handlers/credentials.h"

#include "logger.h"

namespace engine {

// Not built yet: ends like an unknown command.
void sendCredentials(const std::string&, const std::string&) { logger::fatal("Unknown command - exit"); }
Status getCredentials(const std::string&, const std::string&, ContentList*) { return Status::failure("not built"); }

}  // namespace engine
