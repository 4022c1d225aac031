// SPDX-License-Identifier: MIT
#include "manifest.h"

#include "logger.h"

namespace engine {

// Not built yet.
void Files::InstallManifests(const os::ProcessFacts&) const {
  logger::fatal("Failed to write manifest file", nullptr);
}
void Files::UninstallManifests(const os::ProcessFacts&) const {
  logger::fatal("Failed to remove manifest file", nullptr);
}

}  // namespace engine
