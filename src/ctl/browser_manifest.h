// SPDX-License-Identifier: MIT
// The manifest a browser actually reads: each browser looks in its per-user
// folder first and in its system-wide folders after, and takes the first
// manifest of this host it finds there. call starts the engine that manifest
// names, as the browser would.
#pragma once

#include <string>
#include <vector>

#include "browser_table.h"
#include "ctl/context.h"

namespace engine::ctl {

// The manifest of this host that row's browser reads: the first one present
// in its lookup order (on Windows: the file the first key names); "" when
// there is none.
std::string effectiveManifest(const Context& ctx, const BrowserRow& row);

// The manifest a browser of this kind would start the engine from, and why
// that one.
struct ManifestChoice {
  const BrowserRow* row = nullptr;
  std::string manifest;  // "" when no browser of the kind has one
  std::string why;       // for a person: which browser reads it, or why it was taken
  bool system = false;   // a system-wide manifest (Windows: named by a machine key)
};

// The first installed browser of kind (in the table's order) that has a
// manifest gives its effective one; when none has, the first effective
// manifest of any browser of kind. Sandboxed browsers start a wrapper, not
// the engine, and are left out.
ManifestChoice chooseManifest(const Context& ctx, BrowserKind kind);

// The arguments a browser of kind starts its host with: Chrome's form the
// caller's origin (on Windows also "--parent-window=0", the window of a
// background page), Firefox's the manifest's path (when "", where the
// per-user one would be) and the extension's id.
std::vector<std::string> hostArguments(const Context& ctx, BrowserKind kind,
                                       const std::string& caller, const std::string& manifest);

// The engine path that a manifest's text names ("" when it names none).
std::string enginePathIn(const std::string& manifestText);

// The executable that "path" (as read from manifest) names: on Windows a
// relative path is taken from the manifest's folder, as the browsers read
// it there; elsewhere path as it is (the browsers need it absolute).
std::string engineFromManifest(const std::string& manifest, const std::string& path);

}  // namespace engine::ctl
