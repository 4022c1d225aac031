// SPDX-License-Identifier: MIT
#include "ctl/doctor.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "build_info.h"
#include "ctl/browser_manifest.h"
#include "ctl/doctor_posix.h"
#include "ctl/doctor_system.h"
#include "ctl/extension_list.h"
#include "ctl/outcome.h"
#include "ctl/privileged_io.h"
#include "ctl/root_trust.h"
#include "ctl/sandbox_doctor.h"
#include "ctl/suggest.h"
#include "json.h"
#include "logger.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/fs.h"
#include "os/host_run.h"
#include "os/path.h"
#include "os/process.h"
#include "os/replaceable.h"
#include "reply.h"

namespace engine::ctl {
namespace {

constexpr std::string_view kSnapNote =
    "installed as a Snap: the browser starts native hosts only through the desktop portal's "
    "native messaging support (xdg-desktop-portal), which doctor cannot check";
bool exists(const std::string& path) {
  os::FileInfo info;
  return os::fileInfo(path, true, &info).ok();
}

std::string hostName() { return std::string(build_info::kHostIdentifier); }

// A browser that is not installed, in one scope: only whether a manifest
// waits for it there.
ScopeReport waitingReport(const Context& ctx, const BrowserRow& row, bool system) {
  ScopeReport r;
  r.row = &row;
  r.system = system;
  r.installed = false;
  r.skipped = true;
  for (const std::string& folder : scopeFolders(ctx, row, system)) {
    if (exists(manifestPath(folder, hostName()))) {
      r.manifest = manifestPath(folder, hostName());
      break;
    }
  }
  return r;
}

// A manifest the browser never reads, since it finds effective first: a
// note of what it names, checked no further and counted neither OK nor FAIL.
ScopeReport shadowedReport(const Context& ctx, const BrowserRow& row, bool system,
                           const std::string& effective) {
  ScopeReport r;
  r.row = &row;
  r.system = system;
  r.shadowedBy = effective;
  for (const std::string& folder : scopeFolders(ctx, row, system)) {
    r.manifest = manifestPath(folder, hostName());
    if (exists(r.manifest)) break;
  }
  std::string text;
  if (readForDecision(r.manifest, &text).ok()) {
    r.engine = enginePathIn(text);
    if (std::optional<std::vector<std::string>> list = readManifestList(r.manifest, row.kind)) {
      r.allowed = *list;
    }
  }
  r.findings.push_back({Severity::kOk, Stage::kNone,
                        "not read: " + std::string(row.label) + " reads " + effective +
                            " first (per-user manifests come before system-wide ones)" +
                            (r.engine.empty() ? "" : "; this one names " + r.engine),
                        ""});
  return r;
}

}  // namespace

std::string installedSigns(const BrowserRow& row) {
  std::string out;
  for (std::string_view signs : {row.installedSigns, row.snapSigns}) {
    size_t start = 0;
    while (start < signs.size()) {
      size_t end = signs.find(' ', start);
      if (end == std::string_view::npos) end = signs.size();
      if (end > start) {
        out += (out.empty() ? "" : ", ") + std::string(signs.substr(start, end - start));
      }
      start = end + 1;
    }
  }
  return out;
}

std::string installedSignsText(const BrowserRow& row) { return "no sign of " + installedSigns(row); }

std::vector<const BrowserRow*> doctorRows(const Context& ctx) {
  std::vector<const BrowserRow*> rows;
  for (const BrowserRow& row : browserTable()) {
    if (row.layout == ctx.layout) rows.push_back(&row);
  }
  return rows;
}

bool doctorKnows(const Context& ctx, const std::string& name) {
  return findBrowser(ctx.layout, name) != nullptr;
}

void addWaiting(const Context& ctx, const BrowserRow& row, std::vector<ScopeReport>* reports) {
  reports->push_back(waitingReport(ctx, row, false));
  if (!row.systemFolder.empty()) reports->push_back(waitingReport(ctx, row, true));
}

std::vector<const BrowserRow*> rowsToCheck(const Context& ctx, const std::string& only) {
  std::vector<const BrowserRow*> rows;
  for (const BrowserRow& row : browserTable(ctx.layout)) {
    if (!only.empty()) {
      if (row.id == only) rows.push_back(&row);
      continue;
    }
    bool shown = browserInstalled(ctx, row);
    // A Snap row shares its folders with others: only the snap shows it.
    if (row.sandbox != Sandbox::kSnap) {
      shown = shown || exists(os::dirName(expandHome(row.userFolder, ctx.home)));
      if (!row.systemFolder.empty()) shown = shown || exists(os::dirName(row.systemFolder));
    }
    if (shown) rows.push_back(&row);
  }
  return rows;
}

namespace {

// Whether there is a manifest where the browser reads one: false when there
// is none to read (a failure, or none needed: r->absent) or it is no file.
bool findManifest(const Context& ctx, const BrowserRow& row, const std::string& folder,
                  bool otherScopeHasManifest, const std::string& fix, ScopeReport* r) {
  os::FileInfo info;
  if (Status s = os::fileInfo(r->manifest, true, &info); !s.ok()) {
    if (!s.isNotFound()) {
      addFinding(r, Severity::kFail, Stage::kManifest,
                 "the manifest cannot be looked at: " + s.text(), fix);
    } else if (otherScopeHasManifest || r->system != (ctx.uid == 0) ||
               !browserInstalled(ctx, row)) {
      // Another scope serves, this one is not ours to fill, or no browser
      // here would read it.
      r->absent = true;
    } else {
      addFinding(r, Severity::kFail, Stage::kManifest, "no manifest in " + folder, fix);
    }
    return false;
  }
  if (info.type != os::FileType::kRegular) {
    addFinding(r, Severity::kFail, Stage::kManifest, "the manifest is not a regular file", fix);
    return false;
  }
  return true;
}

// Whether what the manifest names may be run, as far as who could replace
// the manifest goes. As root, *checked holds the manifest as checked.
bool manifestTrusted(const Context& ctx, const BrowserRow& row, ScopeReport* r,
                     os::CheckedFile* checked) {
  // As root, a manifest another user could replace may name anything: it is
  // still read for its findings, but nothing it names is run.
  if (runsAsRoot(ctx)) {
    if (Status s = os::openNotReplaceable(r->manifest, 0, checked); !s.ok()) {
      addReplaceableForRoot(r, "trusts no manifest", "reads", s, r->manifest);
      return false;
    }
    return true;
  }
  // System-wide, a manifest that another user could replace lets that user
  // choose what every user's browser runs: a failure, and nothing it names
  // is run, whoever runs doctor.
  if (!r->system) return true;
  if (Status s = checkSystemManifest(r->manifest); !s.ok()) {
    const std::string who = culprit(s, r->manifest);
    addFinding(r, Severity::kFail, Stage::kNone,
               "system-wide, the manifest must be replaceable by root only: " + s.text() + " (" +
                   ownerAndMode(who) + "); any user could make every " + std::string(row.label) +
                   " user run a program of theirs",
               rootOnlyFix(ctx, who));
    return false;
  }
  return true;
}

// Reads the manifest (as root, the very file that was checked; one that
// failed the check is not read at all) and checks its text as the browser
// does: false when the browser would stop at it.
bool readManifest(const Context& ctx, const BrowserRow& row, const os::CheckedFile& checked,
                  const std::string& fix, ScopeReport* r, ManifestFacts* facts) {
  if (runsAsRoot(ctx) && checked.fd.get() < 0) {
    addFinding(r, Severity::kWarn, Stage::kNone,
               "no round trip: as root, doctor runs nothing that another user could have chosen "
               "or replaced");
    return false;
  }
  std::string text;
  const Status read = checked.fd.get() >= 0
                          ? os::readCheckedFile(checked, os::kMaxFileBytes, &text)
                          : readForDecision(r->manifest, &text);
  if (!read.ok()) {
    addFinding(r, Severity::kFail, Stage::kManifest, "the manifest cannot be read: " + read.text(),
               asOwnerOf(ctx, r->manifest, "chmod 644 " + r->manifest));
    return false;
  }
  std::string stem = r->manifest.substr(r->manifest.rfind('/') + 1);
  stem.resize(stem.size() - 5);  // ".json"
  // Only the manifest's own failures end the check here.
  std::vector<Finding> manifestFindings;
  checkManifestText(text, stem, row.kind, fix, &manifestFindings, facts);
  r->findings.insert(r->findings.end(), manifestFindings.begin(), manifestFindings.end());
  if (worst(manifestFindings) == Severity::kFail) return false;
  r->allowed = facts->allowed;
  r->engine = facts->path;
  return true;
}

// The wrapper a sandboxed browser starts, which names the engine that runs:
// as root it is held to the manifest's standard (else *mayRun is false).
// False when the engine cannot be reached through it.
bool followWrapper(const Context& ctx, const BrowserRow& row, ScopeReport* r,
                   ManifestFacts* facts, bool* mayRun) {
  r->wrapper = facts->path;
  if (runsAsRoot(ctx)) {
    if (Status s = checkManifestForRoot(facts->path); !s.ok()) {
      addReplaceableForRoot(r, "trusts no wrapper", "runs", s, facts->path);
      *mayRun = false;
    }
  }
  const bool reached = checkWrapper(ctx, row, facts, &r->findings);
  r->engine = facts->path != r->wrapper ? facts->path : "";
  return reached;
}

// The round trip once everything before it was checked, or why there is
// none.
void roundTripOrWhyNot(const Context& ctx, bool mayRun, const os::CheckedFile& exe,
                       const ManifestFacts& facts, int timeoutSeconds, ScopeReport* r) {
  if (!mayRun) {
    if (runsAsRoot(ctx)) {
      addFinding(r, Severity::kWarn, Stage::kNone,
                 "no round trip: as root, doctor runs nothing that another user could have "
                 "chosen or replaced");
    } else if (r->system) {
      addFinding(r, Severity::kWarn, Stage::kNone,
                 "no round trip: doctor runs no system-wide engine that another user could have "
                 "chosen or replaced");
    }
    return;
  }
  // The browser stops at a failure found so far (a missing permission or
  // portal): a round trip would show what it never reaches.
  const bool stopped = std::any_of(r->findings.begin(), r->findings.end(), [](const Finding& f) {
    return f.severity == Severity::kFail && f.stage != Stage::kNone;
  });
  if (!stopped) roundTrip(*r, facts, runsAsRoot(ctx) ? &exe : nullptr, timeoutSeconds, r);
}

}  // namespace

ScopeReport checkScope(const Context& ctx, const BrowserRow& row, bool system,
                       bool otherScopeHasManifest, int timeoutSeconds) {
  ScopeReport r;
  r.row = &row;
  r.system = system;
  const SandboxPlan plan = planSandbox(ctx, row, system, &r.findings);
  if (plan.stop) return r;
  // The first folder that holds the manifest is the one the browser uses.
  for (const std::string& folder : plan.folders) {
    r.manifest = manifestPath(folder, hostName());
    if (exists(r.manifest)) break;
  }
  // Writing the manifest again must not drop the extensions it allowed.
  r.registerIds =
      idArguments(row.kind, idsToKeep(row.kind, r.manifest, manifestFiles(ctx, row.kind)));
  const std::string fix = registerAdvice(ctx, r);
  if (!system && hasSign(ctx, row.snapSigns)) {
    addFinding(&r, Severity::kWarn, Stage::kNone, std::string(kSnapNote));
  }
  if (!findManifest(ctx, row, plan.folders.front(), otherScopeHasManifest, fix, &r)) return r;
  os::CheckedFile manifestFile;
  bool mayRun = manifestTrusted(ctx, row, &r, &manifestFile);
  ManifestFacts facts;
  if (!readManifest(ctx, row, manifestFile, fix, &r, &facts)) return r;
  if (plan.wrapper && !followWrapper(ctx, row, &r, &facts, &mayRun)) return r;
  os::CheckedFile exe;
  if (!checkEngineFile(ctx, facts.path, system, &r, &exe)) mayRun = false;
  roundTripOrWhyNot(ctx, mayRun, exe, facts, timeoutSeconds, &r);
  return r;
}

void addChecked(const Context& ctx, const BrowserRow& row, int timeoutSeconds,
                std::vector<ScopeReport>* reports) {
  const bool hasSystem = !row.systemFolder.empty();
  bool present[2] = {false, false};
  for (int scope = 0; scope < (hasSystem ? 2 : 1); ++scope) {
    for (const std::string& folder : scopeFolders(ctx, row, scope == 1)) {
      if (exists(manifestPath(folder, hostName()))) present[scope] = true;
    }
  }
  // The browser reads the per-user manifest first: a system-wide one beside
  // it is never read by this user's browser. Root's system-wide one still
  // serves every other user, so as root it is checked all the same.
  reports->push_back(checkScope(ctx, row, false, present[1], timeoutSeconds));
  ScopeReport& user = reports->back();
  user.effective = !user.absent && exists(user.manifest);
  if (!hasSystem) return;
  const std::string userManifest = user.manifest;
  if (present[0] && present[1] && ctx.uid != 0) {
    reports->push_back(shadowedReport(ctx, row, true, userManifest));
    return;
  }
  reports->push_back(checkScope(ctx, row, true, present[0], timeoutSeconds));
  reports->back().effective = !present[0] && present[1];
  if (present[0] && present[1]) {
    reports->back().findings.push_back(
        {Severity::kOk, Stage::kNone,
         "root's own " + std::string(row.label) + " reads " + userManifest +
             " first; every other user without a manifest of their own reads this one",
         ""});
  }
}

}  // namespace engine::ctl
