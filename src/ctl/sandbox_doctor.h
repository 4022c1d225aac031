// SPDX-License-Identifier: MIT
// doctor's checks of what a sandboxed browser needs besides a manifest: the
// services that start hosts for it, the wrapper and the permission.
#pragma once

#include <string>
#include <vector>

#include "browser_table.h"
#include "ctl/context.h"
#include "ctl/manifest_check.h"

namespace engine::ctl {

// How doctor checks one sandboxed row in one scope.
struct SandboxPlan {
  bool stop = false;                 // nothing more to check: the browser cannot work
  std::vector<std::string> folders;  // the folders the browser reads ("~" expanded)
  bool wrapper = false;              // the manifest must name our wrapper
};

// The requirements of row's sandbox that hold whatever the manifest says,
// appended to findings, and the plan for the rest.
SandboxPlan planSandbox(const Context& ctx, const BrowserRow& row, bool system,
                        std::vector<Finding>* findings);

// For a plan with a wrapper: checks that facts->path is the wrapper register
// writes and that the browser may run it outside the sandbox; on success
// facts->path becomes the engine the wrapper runs, the very command line the
// browser starts outside (also when the permission is missing). False when
// the engine cannot be reached.
bool checkWrapper(const Context& ctx, const BrowserRow& row, ManifestFacts* facts,
                  std::vector<Finding>* findings);

}  // namespace engine::ctl
