// SPDX-License-Identifier: MIT
// The browsers' native messaging manifests: writing (-i) and removal (-u).
#pragma once

#include <string>
#include <vector>

#include "os/self.h"

namespace engine {

// The manifest set.
struct Files {
  std::string name;                   // the host identifier, base name of every manifest
  std::vector<std::string> mozAllow;  // Firefox extension ids
  std::vector<std::string> chrAllow;  // Chrome extension ids

  // Write the three manifests; any failure is fatal.
  void InstallManifests(const os::ProcessFacts& facts) const;
  // Remove the three manifests and, where empty, their folders.
  void UninstallManifests(const os::ProcessFacts& facts) const;
};

}  // namespace engine
