// SPDX-License-Identifier: MIT
// vaultquillctl doctor on Windows: each browser's registry keys read in that
// browser's own lookup order (ctl/registry_lookup.h); the first key found is
// the one the browser uses, and the manifest it names, the executable and a
// round trip are checked as on the other systems, with the same words.
#include <algorithm>
#include <cstdio>

#include "build_info.h"
#include "ctl/browser_manifest.h"
#include "ctl/doctor.h"
#include "ctl/doctor_system.h"
#include "ctl/extension_list.h"
#include "ctl/outcome.h"
#include "ctl/privileged_io.h"
#include "ctl/registry_lookup.h"
#include "ctl/registry_scan.h"
#include "ctl/root_trust.h"
#include "ctl/suggest.h"
#include "json.h"
#include "logger.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/fs.h"
#include "os/host_run.h"
#include "os/path.h"
#include "os/replaceable.h"
#include "reply.h"

namespace engine::ctl {
namespace {

std::string hostName() { return std::string(build_info::kHostIdentifier); }

// True for the failure of a replaceability check this build cannot make.
bool cannotBeChecked(const Status& s) {
  return s.text().find("cannot be checked on this system") != std::string::npos;
}

// How to see, and then fix, who may change path.
std::string aclHint(const std::string& path, bool system) {
  return "see who may change it with: icacls \"" + path + "\"; only " +
         (system ? std::string("Administrators and SYSTEM") : std::string("you")) +
         " should be allowed to write it";
}

// A failed replaceability check of what ("the engine", "the manifest"):
// one this build cannot make is a warning that says so, never OK.
void addTrust(ScopeReport* r, const Status& s, const std::string& what, const std::string& path,
              bool system) {
  if (cannotBeChecked(s)) {
    addFinding(r, Severity::kWarn, Stage::kNone, "who could replace " + what + " was not checked: " + s.text());
    return;
  }
  const std::string who = os::culpritOf(s).empty() ? path : os::culpritOf(s);
  if (system) {
    addFinding(r, Severity::kFail, Stage::kNone,
        "system-wide, " + what + " must be replaceable by administrators only: " + s.text(),
        aclHint(who, true));
  } else {
    addFinding(r, Severity::kWarn, Stage::kNone, "other users could replace " + what + ": " + s.text(),
        aclHint(who, false));
  }
}

// Starts the engine as the browser would and asks for the credentials of an
// empty folder: the reply must be null.
void roundTrip(const std::string& program, const std::string& firstAllowed,
               const os::CheckedFile* exe, int timeoutSeconds, ScopeReport* r) {
  os::HostRun run;
  run.program = program;
  const size_t slash = program.find_last_of("\\/");
  if (slash != std::string::npos) run.cwd = program.substr(0, slash == 2 ? 3 : slash);
  // Chrome, Chromium and Edge pass the origin and their window; Firefox the
  // manifest's path and the extension's id.
  if (r->row->kind == BrowserKind::kChrome) {
    run.args = {firstAllowed, "--parent-window=0"};
  } else {
    run.args = {r->manifest, firstAllowed};
  }
  const std::string replay = replayCommand(program, r->row->kind);
  askEngine(std::move(run), exe, timeoutSeconds, replay,
            "check that it is a Windows x86-64 program: " + replay, r);
}

// Checks the executable a manifest names: present, a regular file this user
// may run, and who could replace it. False when nothing may be run.
bool checkEngineFile(const Context& ctx, const std::string& path, ScopeReport* r,
                     os::CheckedFile* exe) {
  const std::string named = "\"path\" " + path;
  os::FileInfo info;
  if (Status s = os::fileInfo(path, true, &info); !s.ok()) {
    addFinding(r, Severity::kFail, Stage::kNoFile, named + " does not exist (" + s.text() + ")",
        "install the engine, then register it again: " + registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (info.type != os::FileType::kRegular) {
    addFinding(r, Severity::kFail, Stage::kStart, named + " is not a regular file",
        "register the engine executable itself: " + registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (!os::mayExecute(path)) {
    addFinding(r, Severity::kFail, Stage::kStart, named + " is not executable by you", aclHint(path, r->system));
    return false;
  }
  if (runsAsRoot(ctx)) {
    // Elevated, doctor runs only what no one else could have replaced.
    if (Status s = openEngineForRoot(path, exe); !s.ok()) {
      addTrust(r, s, "the engine", path, r->system);
      return false;
    }
    return true;
  }
  const Status s = r->system ? checkSystemEngine(path) : engine::checkExecutable(path, 1);
  if (!s.ok()) {
    addTrust(r, s, "the engine", path, r->system);
    if (r->system && stopsTheRun(s)) return false;
  }
  return true;
}

// The key itself: readable, naming a manifest by its full path, and that
// manifest a regular file. False (with the finding) where it is not.
bool checkKeyTarget(const FoundKey& k, const std::string& fix, ScopeReport* r) {
  if (!k.read.ok()) {
    addFinding(r, Severity::kFail, Stage::kManifest, "the key cannot be read: " + k.read.text(), fix);
    return false;
  }
  if (r->manifest.empty() || !os::isAbsolutePath(r->manifest)) {
    addFinding(r, Severity::kFail, Stage::kManifest,
        "the key names \"" + r->manifest + "\", not the manifest's full path", fix);
    return false;
  }
  os::FileInfo info;
  if (Status s = os::fileInfo(r->manifest, true, &info); !s.ok()) {
    addFinding(r, Severity::kFail, Stage::kManifest,
        s.isNotFound() ? "the key names a manifest that does not exist (" + s.text() + ")"
                       : "the manifest cannot be looked at: " + s.text(),
        fix);
    return false;
  }
  if (info.type != os::FileType::kRegular) {
    addFinding(r, Severity::kFail, Stage::kManifest, "the manifest is not a regular file", fix);
    return false;
  }
  return true;
}

// Who could replace the manifest: elevated, it is opened as checked (into
// checked); a system-wide one is checked by path. False when what it names
// may not be run.
bool checkManifestTrust(const Context& ctx, ScopeReport* r, os::CheckedFile* checked) {
  if (runsAsRoot(ctx)) {
    if (Status s = os::openNotReplaceable(r->manifest, 0, checked); !s.ok()) {
      addTrust(r, s, "the manifest", r->manifest, r->system);
      return false;
    }
  } else if (r->system) {
    if (Status s = checkSystemManifest(r->manifest); !s.ok()) {
      addTrust(r, s, "the manifest", r->manifest, true);
      if (stopsTheRun(s)) return false;
    }
  }
  return true;
}

// The manifest's text and what it says, into facts; r gets its allowed
// extensions and the engine it names. False when it cannot be read or
// fails its checks.
bool checkManifestFile(const os::CheckedFile& checked, const std::string& fix, ScopeReport* r,
                       ManifestFacts* facts) {
  // Elevated, what is read is the very file that was checked; one that was
  // not is read only as readForDecision allows.
  std::string text;
  const Status read = checked.fd.get() >= 0
                          ? os::readCheckedFile(checked, os::kMaxFileBytes, &text)
                          : readForDecision(r->manifest, &text);
  if (const Status& s = read; !s.ok()) {
    addFinding(r, Severity::kFail, Stage::kManifest, "the manifest cannot be read: " + s.text(),
        aclHint(r->manifest, r->system));
    return false;
  }
  std::vector<Finding> manifestFindings;
  checkManifestText(text, hostName(), r->row->kind, fix, &manifestFindings, facts, true);
  r->findings.insert(r->findings.end(), manifestFindings.begin(), manifestFindings.end());
  if (worst(manifestFindings) == Severity::kFail) return false;
  r->allowed = facts->allowed;
  r->engine = engineFromManifest(r->manifest, facts->path);
  if (r->engine != facts->path) {
    addFinding(r, Severity::kOk, Stage::kNone,
        "\"path\" " + facts->path + " is relative: the browsers take it from the manifest's folder");
  }
  return true;
}

// Whether the round trip runs: not after a failure that stops the
// browser's start, and not (with a warning saying why) when mayRun is false.
bool roundTripMayRun(const Context& ctx, bool mayRun, ScopeReport* r) {
  const bool stopped = std::any_of(r->findings.begin(), r->findings.end(), [](const Finding& f) {
    return f.severity == Severity::kFail && f.stage != Stage::kNone;
  });
  if (stopped) return false;
  if (!mayRun) {
    addFinding(r, Severity::kWarn, Stage::kNone,
        runsAsRoot(ctx)
            ? "no round trip: as an administrator, doctor runs nothing that another user could "
              "have chosen or replaced"
            : "no round trip: doctor runs no system-wide engine that another user could have "
              "chosen or replaced");
    return false;
  }
  return true;
}

// The registration a key leads to, checked as the browser reads it: the
// key, the manifest, the engine, then one round trip.
ScopeReport checkKey(const Context& ctx, const BrowserRow& b, const FoundKey& k,
                     int timeoutSeconds) {
  ScopeReport r;
  r.row = &b;
  r.system = k.location.machine;
  r.manifest = k.manifest;
  r.key = locationName(k.location);
  r.registerIds = idArguments(b.kind, idsToKeep(b.kind, r.manifest, {}));
  const std::string fix = registerAdvice(ctx, r);
  if (!checkKeyTarget(k, fix, &r)) return r;
  os::CheckedFile checked;
  bool mayRun = checkManifestTrust(ctx, &r, &checked);
  ManifestFacts facts;
  if (!checkManifestFile(checked, fix, &r, &facts)) return r;
  os::CheckedFile exe;
  if (!checkEngineFile(ctx, r.engine, &r, &exe)) mayRun = false;
  if (!roundTripMayRun(ctx, mayRun, &r)) return r;
  roundTrip(r.engine, facts.allowed.front(), runsAsRoot(ctx) ? &exe : nullptr, timeoutSeconds, &r);
  return r;
}

// A key the browser never reads, since it finds first first: a note of
// what it names, checked no further and counted neither OK nor FAIL.
ScopeReport shadowedKey(const BrowserRow& b, const FoundKey& k, const FoundKey& first) {
  ScopeReport r;
  r.row = &b;
  r.system = k.location.machine;
  r.manifest = k.manifest;
  r.key = locationName(k.location);
  r.shadowedBy = first.manifest;
  std::string text;
  if (readForDecision(r.manifest, &text).ok()) {
    r.engine = engineFromManifest(r.manifest, enginePathIn(text));
    if (std::optional<std::vector<std::string>> list = readManifestList(r.manifest, b.kind)) {
      r.allowed = *list;
    }
  }
  r.findings.push_back({Severity::kOk, Stage::kNone,
                        "not read: " + std::string(b.label) + " finds " +
                            locationName(first.location) + " first (its lookup order)" +
                            (r.engine.empty() ? "" : "; this one names " + r.engine),
                        ""});
  return r;
}

std::string lookupText(const BrowserRow& b) {
  std::string out;
  for (const RegistryLocation& l : lookupOrder(b, hostName())) {
    out += (out.empty() ? "" : ", ") + locationName(l);
  }
  return out;
}

}  // namespace

// The register command that writes r's registration again, keeping its
// ids. Only an elevated prompt writes for every user: a normal user is
// given the per-user form, which the browser reads first.
std::string registerAdvice(const Context& ctx, const ScopeReport& r, const std::string& extra) {
  if (!r.system || ctx.uid == 0) return registerCommand(*r.row, r.system) + r.registerIds + extra;
  return registerCommand(*r.row, false) + r.registerIds + extra +
         "  (for you; for every user, from an elevated prompt: " + registerCommand(*r.row, true) +
         r.registerIds + extra + ")";
}

std::string replayCommand(const std::string& program, BrowserKind kind) {
  return "vaultquillctl call --engine \"" + program + "\"" +
         (kind == BrowserKind::kFirefox ? " --as firefox" : "") +
         " \"{\\\"cmd\\\":\\\"GetCredentials\\\",\\\"url\\\":\\\"x\\\","
         "\\\"directory\\\":\\\"C:\\\\\\\\\\\"}\"";
}

std::string installedSigns(const BrowserRow& row) {
  return "an App Paths entry for " + std::string(row.exe);
}

std::string installedSignsText(const BrowserRow& row) {
  return "no" + installedSigns(row).substr(2);
}

std::vector<const BrowserRow*> doctorRows(const Context&) {
  std::vector<const BrowserRow*> rows;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) rows.push_back(&b);
  return rows;
}

bool doctorKnows(const Context&, const std::string& name) {
  return findBrowser(ManifestLayout::kWindows, name) != nullptr;
}

void addWaiting(const Context&, const BrowserRow& row, std::vector<ScopeReport>* reports) {
  const std::vector<FoundKey> keys = foundKeys(row);
  if (keys.empty()) return;  // nothing of it here
  ScopeReport r;
  r.row = &row;
  r.installed = false;
  r.skipped = true;
  r.system = keys.front().location.machine;
  r.manifest = keys.front().manifest;
  r.key = locationName(keys.front().location);
  reports->push_back(r);
}

std::vector<const BrowserRow*> rowsToCheck(const Context& ctx, const std::string& only) {
  std::vector<const BrowserRow*> rows;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (only.empty() ? (browserInstalled(ctx, b) || !foundKeys(b).empty()) : b.id == only) {
      rows.push_back(&b);
    }
  }
  return rows;
}

void addChecked(const Context& ctx, const BrowserRow& row, int timeoutSeconds,
                std::vector<ScopeReport>* reports) {
  const BrowserRow& b = row;
  const std::vector<FoundKey> keys = foundKeys(b);
  if (keys.empty()) {
    ScopeReport r;
    r.row = &b;
    r.system = ctx.uid == 0;
    r.registerIds = idArguments(b.kind, idsToKeep(b.kind, "", {}));
    const std::string what = "no registry key names a manifest; " + std::string(b.label) +
                             " looks in " + lookupText(b);
    if (browserInstalled(ctx, row)) {
      addFinding(&r, Severity::kFail, Stage::kManifest, what, registerAdvice(ctx, r));
    } else {
      // No browser here would read one: none is needed.
      r.absent = true;
      addFinding(&r, Severity::kOk, Stage::kNone, what);
    }
    reports->push_back(r);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    // Elevated, the machine's first key is checked as well: it serves
    // every other user, whatever this user's own key says.
    const bool machineForOthers = ctx.uid == 0 && keys[i].location.machine &&
                                  !keys.front().location.machine &&
                                  (i == 0 || !keys[i - 1].location.machine);
    if (i != 0 && !machineForOthers) {
      reports->push_back(shadowedKey(b, keys[i], keys.front()));
      continue;
    }
    reports->push_back(checkKey(ctx, b, keys[i], timeoutSeconds));
    reports->back().effective = i == 0;
    if (i > 0) {
      reports->back().findings.push_back(
          {Severity::kOk, Stage::kNone,
           "this user's " + std::string(b.label) + " reads " +
               locationName(keys.front().location) +
               " first; every other user without a key of their own reads this one",
           ""});
    }
  }
}

}  // namespace engine::ctl
