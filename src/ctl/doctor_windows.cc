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
#include "ctl/round_trip_report.h"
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

void add(ScopeReport* r, Severity sev, Stage stage, std::string what, std::string hint = "") {
  r->findings.push_back({sev, stage, std::move(what), std::move(hint)});
}

// The register command that writes r's registration again, keeping its
// ids. Only an elevated prompt writes for every user: a normal user is
// given the per-user form, which the browser reads first.
std::string registerAdvice(const Context& ctx, const ScopeReport& r, const std::string& extra = "") {
  if (!r.system || ctx.uid == 0) return registerCommand(*r.row, r.system) + r.registerIds + extra;
  return registerCommand(*r.row, false) + r.registerIds + extra +
         "  (for you; for every user, from an elevated prompt: " + registerCommand(*r.row, true) +
         r.registerIds + extra + ")";
}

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
    add(r, Severity::kWarn, Stage::kNone, "who could replace " + what + " was not checked: " + s.text());
    return;
  }
  const std::string who = os::culpritOf(s).empty() ? path : os::culpritOf(s);
  if (system) {
    add(r, Severity::kFail, Stage::kNone,
        "system-wide, " + what + " must be replaceable by administrators only: " + s.text(),
        aclHint(who, true));
  } else {
    add(r, Severity::kWarn, Stage::kNone, "other users could replace " + what + ": " + s.text(),
        aclHint(who, false));
  }
}

// Starts the engine as the browser would and asks for the credentials of an
// empty folder: the reply must be null.
void roundTrip(const std::string& program, const std::string& firstAllowed,
               const os::CheckedFile* exe, int timeoutSeconds, ScopeReport* r) {
  os::TempFolder scratch;
  if (Status made = makeScratchFolder(&scratch); !made.ok()) {
    add(r, Severity::kWarn, Stage::kNone, "no round trip: " + made.text());
    return;
  }
  const std::string& empty = scratch.path;
  os::HostRun run;
  run.program = program;
  const size_t slash = program.find_last_of("\\/");
  if (slash != std::string::npos) run.cwd = program.substr(0, slash == 2 ? 3 : slash);
  // Elevated, what runs is the very file that was checked.
  if (exe != nullptr) runChecked(*exe, &run);
  // Chrome, Chromium and Edge pass the origin and their window; Firefox the
  // manifest's path and the extension's id.
  if (r->row->kind == BrowserKind::kChrome) {
    run.args = {firstAllowed, "--parent-window=0"};
  } else {
    run.args = {r->manifest, firstAllowed};
  }
  std::string body = R"({"cmd":"GetCredentials","url":"https://doctor.vaultquill.invalid/","directory":)";
  json::appendQuoted(&body, empty);
  body += "}";
  appendFrame(&run.input, body);
  run.timeoutMs = timeoutSeconds * 1000;
  os::HostExit result;
  const Status started = os::runHost(run, &result);
  (void)removeScratchFolder(scratch);
  const std::string replay = "vaultquillctl call --engine \"" + program + "\"" +
                             (r->row->kind == BrowserKind::kFirefox ? " --as firefox" : "") +
                             " \"{\\\"cmd\\\":\\\"GetCredentials\\\",\\\"url\\\":\\\"x\\\","
                             "\\\"directory\\\":\\\"C:\\\\\\\\\\\"}\"";
  if (!started.ok()) {
    add(r, Severity::kFail, Stage::kStart, "the engine cannot be started: " + started.text(),
        "check that it is a Windows x86-64 program: " + replay);
    return;
  }
  reportRoundTrip(result, timeoutSeconds, replay, r);
}

// Checks the executable a manifest names: present, a regular file this user
// may run, and who could replace it. False when nothing may be run.
bool checkEngineFile(const Context& ctx, const std::string& path, ScopeReport* r,
                     os::CheckedFile* exe) {
  const std::string named = "\"path\" " + path;
  os::FileInfo info;
  if (Status s = os::fileInfo(path, true, &info); !s.ok()) {
    add(r, Severity::kFail, Stage::kNoFile, named + " does not exist (" + s.text() + ")",
        "install the engine, then register it again: " + registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (info.type != os::FileType::kRegular) {
    add(r, Severity::kFail, Stage::kStart, named + " is not a regular file",
        "register the engine executable itself: " + registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (!os::mayExecute(path)) {
    add(r, Severity::kFail, Stage::kStart, named + " is not executable by you", aclHint(path, r->system));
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

// Whether the manifest lets the extension --extension names start the
// engine, as the browser decides it: an exact entry in the list.
void checkAdmission(const Context& ctx, const ExtensionId& e, ScopeReport* r) {
  if (e.kind != r->row->kind || r->allowed.empty() || !r->shadowedBy.empty()) return;
  if (admits(e.kind, r->allowed, e.id)) {
    add(r, Severity::kOk, Stage::kNone, "allows the extension " + e.id);
    return;
  }
  std::string what = "the manifest does not allow the extension " + e.id;
  if (e.kind == BrowserKind::kFirefox) {
    what += "; Firefox's Browser Console shows \"This extension does not have permission to use "
            "native manifest " + r->manifest + "\"";
  }
  add(r, Severity::kFail, Stage::kOrigin, what, registerAdvice(ctx, *r, idArguments(e.kind, {e.id})));
}

// The registration a key leads to, checked as the browser reads it.
ScopeReport checkKey(const Context& ctx, const BrowserRow& b, const FoundKey& k,
                     int timeoutSeconds) {
  ScopeReport r;
  r.row = &b;
  r.system = k.location.machine;
  r.manifest = k.manifest;
  r.key = locationName(k.location);
  const BrowserKind kind = b.kind;
  r.registerIds = idArguments(kind, idsToKeep(kind, r.manifest, {}));
  const std::string fix = registerAdvice(ctx, r);
  if (!k.read.ok()) {
    add(&r, Severity::kFail, Stage::kManifest, "the key cannot be read: " + k.read.text(), fix);
    return r;
  }
  if (r.manifest.empty() || !os::isAbsolutePath(r.manifest)) {
    add(&r, Severity::kFail, Stage::kManifest,
        "the key names \"" + r.manifest + "\", not the manifest's full path", fix);
    return r;
  }
  os::FileInfo info;
  if (Status s = os::fileInfo(r.manifest, true, &info); !s.ok()) {
    add(&r, Severity::kFail, Stage::kManifest,
        s.isNotFound() ? "the key names a manifest that does not exist (" + s.text() + ")"
                       : "the manifest cannot be looked at: " + s.text(),
        fix);
    return r;
  }
  if (info.type != os::FileType::kRegular) {
    add(&r, Severity::kFail, Stage::kManifest, "the manifest is not a regular file", fix);
    return r;
  }
  bool mayRun = true;
  os::CheckedFile checked;
  if (runsAsRoot(ctx)) {
    if (Status s = os::openNotReplaceable(r.manifest, 0, &checked); !s.ok()) {
      addTrust(&r, s, "the manifest", r.manifest, r.system);
      mayRun = false;
    }
  } else if (r.system) {
    if (Status s = checkSystemManifest(r.manifest); !s.ok()) {
      addTrust(&r, s, "the manifest", r.manifest, true);
      if (stopsTheRun(s)) mayRun = false;
    }
  }
  // Elevated, what is read is the very file that was checked; one that was
  // not is read only as readForDecision allows.
  std::string text;
  const Status read = checked.fd.get() >= 0
                          ? os::readCheckedFile(checked, os::kMaxFileBytes, &text)
                          : readForDecision(r.manifest, &text);
  if (const Status& s = read; !s.ok()) {
    add(&r, Severity::kFail, Stage::kManifest, "the manifest cannot be read: " + s.text(),
        aclHint(r.manifest, r.system));
    return r;
  }
  ManifestFacts facts;
  std::vector<Finding> manifestFindings;
  checkManifestText(text, hostName(), kind, fix, &manifestFindings, &facts, true);
  r.findings.insert(r.findings.end(), manifestFindings.begin(), manifestFindings.end());
  if (worst(manifestFindings) == Severity::kFail) return r;
  r.allowed = facts.allowed;
  r.engine = engineFromManifest(r.manifest, facts.path);
  if (r.engine != facts.path) {
    add(&r, Severity::kOk, Stage::kNone,
        "\"path\" " + facts.path + " is relative: the browsers take it from the manifest's folder");
  }
  os::CheckedFile exe;
  if (!checkEngineFile(ctx, r.engine, &r, &exe)) mayRun = false;
  const bool stopped = std::any_of(r.findings.begin(), r.findings.end(), [](const Finding& f) {
    return f.severity == Severity::kFail && f.stage != Stage::kNone;
  });
  if (stopped) return r;
  if (!mayRun) {
    add(&r, Severity::kWarn, Stage::kNone,
        runsAsRoot(ctx)
            ? "no round trip: as an administrator, doctor runs nothing that another user could "
              "have chosen or replaced"
            : "no round trip: doctor runs no system-wide engine that another user could have "
              "chosen or replaced");
    return r;
  }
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

std::vector<const BrowserRow*> rowsToCheck(const Context& ctx, const std::string& only) {
  std::vector<const BrowserRow*> rows;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (only.empty() ? (browserInstalled(ctx, b) || !foundKeys(b).empty()) : b.id == only) {
      rows.push_back(&b);
    }
  }
  return rows;
}

int runDoctor(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  if (!args.browser.empty() && findBrowser(ManifestLayout::kWindows, args.browser) == nullptr) {
    *err += "vaultquillctl: unknown browser '" + args.browser + "'" +
            nearestBrowser(ctx.layout, args.browser) +
            "; 'vaultquillctl browsers' lists them\nTry 'vaultquillctl --help'.\n";
    return 2;
  }
  std::vector<ScopeReport> reports;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (!args.browser.empty() && b.id != args.browser) continue;
    const bool installed = browserInstalled(ctx, b);
    const std::vector<FoundKey> keys = foundKeys(b);
    if (!installed && args.browser.empty()) {
      if (keys.empty()) continue;  // nothing of it here
      ScopeReport r;
      r.row = &b;
      r.installed = false;
      r.skipped = true;
      r.system = keys.front().location.machine;
      r.manifest = keys.front().manifest;
      r.key = locationName(keys.front().location);
      reports.push_back(r);
      continue;
    }
    const size_t firstOfRow = reports.size();
    if (keys.empty()) {
      ScopeReport r;
      r.row = &b;
      r.system = ctx.uid == 0;
      r.registerIds = idArguments(b.kind, idsToKeep(b.kind, "", {}));
      add(&r, Severity::kFail, Stage::kManifest,
          "no registry key names a manifest; " + std::string(b.label) + " looks in " +
              lookupText(b),
          registerAdvice(ctx, r));
      reports.push_back(r);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      // Elevated, the machine's first key is checked as well: it serves
      // every other user, whatever this user's own key says.
      const bool machineForOthers = ctx.uid == 0 && keys[i].location.machine &&
                                    !keys.front().location.machine &&
                                    (i == 0 || !keys[i - 1].location.machine);
      if (i == 0 || machineForOthers) {
        reports.push_back(checkKey(ctx, b, keys[i], args.timeoutSeconds));
        reports.back().effective = i == 0;
        if (i > 0) {
          reports.back().findings.push_back(
              {Severity::kOk, Stage::kNone,
               "this user's " + std::string(b.label) + " reads " + locationName(keys.front().location) +
                   " first; every other user without a key of their own reads this one",
               ""});
        }
      } else {
        reports.push_back(shadowedKey(b, keys[i], keys.front()));
      }
    }
    for (size_t i = firstOfRow; i < reports.size(); ++i) {
      ScopeReport& r = reports[i];
      r.installed = installed;
      if (!installed && i == firstOfRow) {
        r.findings.insert(r.findings.begin(),
                          {Severity::kOk, Stage::kNone,
                           std::string(b.label) + " is not installed here (no App Paths entry for " +
                               std::string(b.exe) + "); checked because --browser names it",
                           ""});
      }
      if (args.extension) checkAdmission(ctx, *args.extension, &r);
    }
  }
  *out += args.json ? renderJson(reports) : renderText(reports);
  for (const ScopeReport& r : reports) {
    if (!r.skipped && worst(r.findings) == Severity::kFail) return 1;
  }
  return 0;
}

}  // namespace engine::ctl
