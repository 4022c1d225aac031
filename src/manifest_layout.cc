// SPDX-License-Identifier: MIT
// The build's manifest folder table. Nothing else may live in this file: a
// test build links its own builtManifestLayout() in place of this one.
#include "build_info.h"
#include "manifest.h"

namespace engine {

ManifestLayout builtManifestLayout() {
  if (build_info::kWindowsManifestLayout) return ManifestLayout::kWindows;
  return build_info::kMacosManifestLayout ? ManifestLayout::kMacos : ManifestLayout::kLinux;
}

}  // namespace engine
