// SPDX-License-Identifier: MIT
// The manifest a browser reads on Linux and macOS: the first of its folders,
// per user before system-wide, that holds one.
#include "build_info.h"
#include "ctl/browser_manifest.h"
#include "manifest.h"
#include "os/fs.h"

namespace engine::ctl {

std::string effectiveManifest(const Context& ctx, const BrowserRow& row) {
  for (bool system : {false, true}) {
    for (const std::string& folder : scopeFolders(ctx, row, system)) {
      std::string file = manifestPath(folder, build_info::kHostIdentifier);
      // Something there that cannot be looked at is still what the browser
      // would try first.
      if (const Status s = os::statPath(file); s.ok() || !s.isNotFound()) return file;
    }
  }
  return "";
}

ManifestChoice chooseManifest(const Context& ctx, BrowserKind kind) {
  ManifestChoice fallback;
  for (const BrowserRow& row : browserTable(ctx.layout)) {
    if (row.kind != kind || row.sandbox != Sandbox::kNone) continue;
    const std::string manifest = effectiveManifest(ctx, row);
    if (manifest.empty()) continue;
    if (browserInstalled(ctx, row)) {
      return {&row, manifest,
              "the manifest " + std::string(row.label) +
                  " reads (installed here; per-user manifests come before system-wide ones)"};
    }
    if (fallback.manifest.empty()) {
      fallback = {&row, manifest,
                  "the manifest " + std::string(row.label) + " would read; no installed " +
                      (kind == BrowserKind::kFirefox ? "Firefox-type" : "Chromium-type") +
                      " browser has one"};
    }
  }
  return fallback;
}

std::vector<std::string> hostArguments(const Context& ctx, BrowserKind kind,
                                       const std::string& caller, const std::string& manifest) {
  if (kind == BrowserKind::kChrome) return {caller};
  std::string file = manifest;
  if (file.empty()) {
    if (const BrowserRow* row = findBrowser(ctx.layout, "firefox")) {
      file = manifestPath(expandHome(row->userFolder, ctx.home), build_info::kHostIdentifier);
    }
  }
  return {file, caller};
}

std::string engineFromManifest(const std::string& /*manifest*/, const std::string& path) {
  return path;
}

}  // namespace engine::ctl
