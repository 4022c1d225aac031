// SPDX-License-Identifier: MIT
#include "handlers/key_files.h"

#include "logger.h"

namespace engine {

// Not built yet: these end like an unknown command.
void exportExternalKey(const std::string&, const std::string&) { logger::fatal("Unknown command - exit"); }
void exportExtensionKey(const std::string&, const std::string&) { logger::fatal("Unknown command - exit"); }
void sendExternalKey(const std::string&) { logger::fatal("Unknown command - exit"); }
Status getExternalKey(const std::string&, std::string*) { return Status::failure("not built"); }

}  // namespace engine
