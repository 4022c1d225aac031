// SPDX-License-Identifier: MIT
// Linked into a test copy of the engine in place of the build's own choice,
// so the macOS folder table can be run on any system.
#include "manifest.h"

namespace engine {

ManifestLayout builtManifestLayout() { return ManifestLayout::kMacos; }

}  // namespace engine
