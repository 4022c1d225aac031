// SPDX-License-Identifier: MIT
// The manifest a browser reads on Windows: the file named by the first key
// of its registry lookup order.
#include "build_info.h"
#include "ctl/browser_manifest.h"
#include "ctl/registry_lookup.h"
#include "ctl/registry_scan.h"
#include "manifest.h"
#include "os/host_registry.h"
#include "os/path.h"

namespace engine::ctl {

std::string effectiveManifest(const Context&, const BrowserRow& row) {
  const BrowserRow* browser = row.layout == ManifestLayout::kWindows ? &row : nullptr;
  if (browser == nullptr) return "";
  const std::vector<FoundKey> keys = foundKeys(*browser);
  return keys.empty() ? "" : keys.front().manifest;
}

ManifestChoice chooseManifest(const Context& ctx, BrowserKind kind) {
  ManifestChoice fallback;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (b.kind != kind) continue;
    const std::vector<FoundKey> keys = foundKeys(b);
    if (keys.empty() || keys.front().manifest.empty()) continue;
    const std::string key = locationName(keys.front().location);
    if (browserInstalled(ctx, b)) {
      return {&b, keys.front().manifest,
              "the manifest " + std::string(b.label) + " reads (installed here; the first key "
              "of its lookup order: " + key + ")",
              keys.front().location.machine};
    }
    if (fallback.manifest.empty()) {
      fallback = {&b, keys.front().manifest,
                  "the manifest " + std::string(b.label) + " would read (" + key +
                      "); no installed " +
                      (kind == BrowserKind::kFirefox ? "Firefox-type" : "Chromium-type") +
                      " browser has one",
                  keys.front().location.machine};
    }
  }
  return fallback;
}

std::vector<std::string> hostArguments(const Context&, BrowserKind kind, const std::string& caller,
                                       const std::string& manifest) {
  if (kind == BrowserKind::kChrome) return {caller, "--parent-window=0"};
  std::string file = manifest;
  std::string base;
  if (file.empty() && os::registeredManifestBase(false, &base).ok()) {
    file = registeredManifestDir(base) + "\\" +
           registeredManifestName(build_info::kHostIdentifier, BrowserKind::kFirefox);
  }
  return {file, caller};
}

std::string engineFromManifest(const std::string& manifest, const std::string& path) {
  if (path.empty() || os::isAbsolutePath(path)) return path;
  const size_t slash = manifest.find_last_of("\\/");
  return (slash == std::string::npos ? "" : manifest.substr(0, slash + 1)) + path;
}

}  // namespace engine::ctl
