// SPDX-License-Identifier: MIT
// vaultquillctl doctor: every registration checked as its browser would.
#pragma once

#include <string>
#include <vector>

#include "ctl/cli.h"
#include "ctl/context.h"
#include "ctl/manifest_check.h"

namespace engine::ctl {

// The verdict of one browser in one scope.
struct ScopeReport {
  const BrowserRow* row = nullptr;
  bool system = false;
  std::string manifest;       // the manifest file looked at
  std::string key;            // the registry key that names it (Windows), "" elsewhere
  bool absent = false;        // no manifest here, and none needed (another scope has one)
  bool installed = true;      // the browser is installed here
  bool skipped = false;       // not installed and not asked for: neither OK nor FAIL
  bool effective = false;     // the manifest the browser reads (the first in its lookup order)
  std::string shadowedBy;     // the manifest the browser reads instead of this one, if any
  std::string engine;         // the engine this manifest leads to ("" when unknown)
  std::string wrapper;        // the wrapper the browser starts to reach it, if any
  std::string registerIds;    // the -c/-m arguments that keep the manifest's own ids
  std::vector<std::string> allowed;  // the manifest's extension list, once it passed the checks
  std::vector<Finding> findings;
  std::string roundTrip;      // what the live round trip did, "" when not tried
};

// Checks one browser in one scope of its folders (Linux, macOS).
// otherScopeHasManifest decides whether a missing manifest is a failure.
ScopeReport checkScope(const Context& ctx, const BrowserRow& row, bool system,
                       bool otherScopeHasManifest, int timeoutSeconds);

// The rows doctor looks at: installed or with a folder (on Windows: a key),
// or the one asked for.
std::vector<const BrowserRow*> rowsToCheck(const Context& ctx, const std::string& only);

// Text and JSON forms of the reports.
std::string renderText(const std::vector<ScopeReport>& reports);
std::string renderJson(const std::vector<ScopeReport>& reports);

// The exit status of doctor when it found no browser installed and was not
// told which to check: nothing was checked, which is not "all good".
inline constexpr int kNoBrowserFound = 3;

// Runs the doctor command; 0 when nothing failed, 1 otherwise, 2 for an
// unknown browser name (message in *err), kNoBrowserFound when no browser
// is installed and --browser names none.
int runDoctor(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err);

}  // namespace engine::ctl
