// SPDX-License-Identifier: MIT
// The manifest a browser reads on Linux and macOS: the first of its folders,
// per user before system-wide, that holds one.
#include "build_info.h"
#include "ctl/browser_manifest.h"
#include "manifest.h"
#include "os/fs.h"

namespace engine::ctl {

namespace {

// effectiveManifest, and in *system whether it is a system-wide one.
std::string effectiveIn(const Context& ctx, const BrowserRow& row, bool* system) {
  for (bool wide : {false, true}) {
    for (const std::string& folder : scopeFolders(ctx, row, wide)) {
      std::string file = manifestPath(folder, build_info::kHostIdentifier);
      // Something there that cannot be looked at is still what the browser
      // would try first.
      if (const Status s = os::statPath(file); s.ok() || !s.isNotFound()) {
        *system = wide;
        return file;
      }
    }
  }
  return "";
}

}  // namespace

std::string effectiveManifest(const Context& ctx, const BrowserRow& row) {
  bool system = false;
  return effectiveIn(ctx, row, &system);
}

ManifestChoice chooseManifest(const Context& ctx, BrowserKind kind) {
  ManifestChoice fallback;
  for (const BrowserRow& row : browserTable(ctx.layout)) {
    if (row.kind != kind || row.sandbox != Sandbox::kNone) continue;
    bool system = false;
    const std::string manifest = effectiveIn(ctx, row, &system);
    if (manifest.empty()) continue;
    if (browserInstalled(ctx, row)) {
      return {&row, manifest,
              "the manifest " + std::string(row.label) +
                  " reads (installed here; per-user manifests come before system-wide ones)",
              system};
    }
    if (fallback.manifest.empty()) {
      fallback = {&row, manifest,
                  "the manifest " + std::string(row.label) + " would read; no installed " +
                      (kind == BrowserKind::kFirefox ? "Firefox-type" : "Chromium-type") +
                      " browser has one",
                  system};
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
