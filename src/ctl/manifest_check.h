// SPDX-License-Identifier: MIT
// Findings about one registration, and the checks a browser makes on the
// text of a manifest before it starts anything (pure).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "browser_table.h"

namespace engine::ctl {

enum class Severity { kOk, kWarn, kFail };

// Where a browser would stop on this problem, which decides what it reports.
enum class Stage {
  kNone,      // the browser does not notice (a warning)
  kManifest,  // the manifest is not found or not usable
  kNoFile,    // the manifest's "path" names nothing
  kOrigin,    // the extension may not use the host
  kStart,     // the host cannot be started
  kReply,     // the host ran but gave no usable reply
};

struct Finding {
  Severity severity = Severity::kOk;
  Stage stage = Stage::kNone;
  std::string what;  // the problem, one sentence
  std::string hint;  // the fix, an exact command where there is one
};

// What was read from a manifest that passed the text checks.
struct ManifestFacts {
  std::string path;                  // "path"
  std::vector<std::string> allowed;  // "allowed_origins" or "allowed_extensions"
};

// Checks manifest text for a browser of kind, read from a file whose name
// without ".json" is fileStem, in the browsers' order: JSON object, "name",
// "type", "path" (a text, absolute), then the extension list. Appends the
// findings; fills *facts as far as it got. fixCommand is the hint for a
// manifest that needs to be written again.
//
// Where the browsers find a manifest through the registry (Windows), "name"
// must be the key's name and "path" may be relative to the manifest's
// folder: registryRules says so (fileStem is then the key's name).
void checkManifestText(std::string_view text, std::string_view fileStem, BrowserKind kind,
                       const std::string& fixCommand, std::vector<Finding>* findings,
                       ManifestFacts* facts, bool registryRules = false);

// True for "chrome-extension://" + 32 letters a-p + "/".
bool isChromeOrigin(std::string_view origin);

// The worst severity among findings (kOk when there are none).
Severity worst(const std::vector<Finding>& findings);

// What a browser of kind shows the extension when it stops at stage: one
// text, or two where it depends on timing (Chromium tells a host that ended
// before it wrote the request from one that ended after); none for kNone.
// hostName is the manifest's name.
std::vector<std::string> browserReport(BrowserKind kind, Stage stage, std::string_view hostName);

}  // namespace engine::ctl
