// SPDX-License-Identifier: MIT
// The registrations a Windows browser finds: the keys of its lookup order
// that are there, read from the registry (registry_scan_windows.cc).
#pragma once

#include <string>
#include <vector>

#include "ctl/registry_lookup.h"
#include "status.h"

namespace engine::ctl {

struct FoundKey {
  RegistryLocation location;
  std::string manifest;  // the key's default value: the manifest file
  Status read;           // a key that is there but whose value cannot be read
};

// The locations of browser's lookup order (for this build's host) that
// hold a key, in that order: the first is the one the browser uses.
std::vector<FoundKey> foundKeys(const BrowserRow& browser);

}  // namespace engine::ctl
