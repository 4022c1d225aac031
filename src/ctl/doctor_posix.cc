// SPDX-License-Identifier: MIT
#include "ctl/doctor.h"
#include "ctl/round_trip_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "build_info.h"
#include "ctl/browser_manifest.h"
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

void add(ScopeReport* r, Severity sev, Stage stage, std::string what, std::string hint = "") {
  r->findings.push_back({sev, stage, std::move(what), std::move(hint)});
}

// cmd as one that needs root: through sudo unless root runs doctor.
std::string asRoot(const Context& ctx, const std::string& cmd) {
  return ctx.uid == 0 ? cmd : "sudo " + cmd;
}

// cmd, which changes path: as it is when this user owns path (or is root),
// else through sudo.
std::string asOwnerOf(const Context& ctx, const std::string& path, const std::string& cmd) {
  os::FileInfo info;
  if (ctx.uid == 0 || (os::fileInfo(path, false, &info).ok() && info.owner == ctx.uid)) {
    return cmd;
  }
  return "sudo " + cmd;
}

// "chown root:root WHO && chmod go-w WHO", runnable by this user.
std::string rootOnlyFix(const Context& ctx, const std::string& who) {
  return asRoot(ctx, "chown root:root " + who) + " && " + asRoot(ctx, "chmod go-w " + who);
}

// The register command that writes r's manifest again, keeping its ids, with
// extra arguments. Only root writes the system-wide folders: a normal user is
// given the per-user form, which the browser reads first and so fixes it for
// them, and root's form through sudo for every user.
std::string registerAdvice(const Context& ctx, const ScopeReport& r,
                           const std::string& extra = "") {
  if (!r.system || ctx.uid == 0) return registerCommand(*r.row, r.system) + r.registerIds + extra;
  return registerCommand(*r.row, false) + r.registerIds + extra +
         "  (for you; for every user: sudo " + registerCommand(*r.row, true) + r.registerIds +
         extra + ")";
}

// What was looked for to find a browser installed, as a list for a person.
std::string signsText(const BrowserRow& row) {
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
    // Firefox tells why only in its Browser Console.
    what += "; Firefox's Browser Console shows \"This extension does not have permission to use "
            "native manifest " + r->manifest + "\"";
  }
  add(r, Severity::kFail, Stage::kOrigin, what,
      registerAdvice(ctx, *r, idArguments(e.kind, {e.id})));
}

// "owner uid N, mode 0777" of path (links not followed), for a finding.
std::string ownerAndMode(const std::string& path) {
  os::FileInfo info;
  if (!os::fileInfo(path, false, &info).ok()) return "owner and mode unknown";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.mode & 07777));
  return "owner uid " + std::to_string(info.owner) + ", mode " + mode;
}

// The culprit path at the front of a replaceability failure.
std::string culprit(const Status& failure, const std::string& fallback) {
  const std::string who = os::culpritOf(failure);
  return who.empty() ? fallback : who;
}

// A file that doctor, as root, will not use since another user could
// replace it: refusal says what doctor holds back ("runs no engine"), use
// what the browser does with the file ("runs", "reads").
void addReplaceableForRoot(ScopeReport* r, const std::string& refusal, const std::string& use,
                           const Status& failure, const std::string& path) {
  const std::string who = culprit(failure, path);
  add(r, Severity::kFail, Stage::kNone,
      "as root, doctor " + refusal + " that another user could replace: " + failure.text(),
      "check it as the user whose browser " + use + " it, or: chown root:root " + who +
          " && chmod go-w " + who);
}

// Starts the engine as the browser would and asks for the credentials of an
// empty folder: the reply must be null. As root, exe is the executable as
// checked, which is what runs.
void roundTrip(const ScopeReport& in, const ManifestFacts& facts, const os::CheckedFile* exe,
               int timeoutSeconds, ScopeReport* r) {
  // As root, TMPDIR is used only when no other user could replace what is
  // in it; the engine then reads a folder no other user controls.
  os::TempFolder scratch;
  if (Status made = makeScratchFolder(&scratch); !made.ok()) {
    add(r, Severity::kWarn, Stage::kNone, "no round trip: " + made.text());
    return;
  }
  const std::string& empty = scratch.path;
  os::HostRun run;
  run.program = facts.path;
  run.cwd = os::dirName(facts.path);
  if (exe != nullptr) runChecked(*exe, &run);
  if (in.row->kind == BrowserKind::kChrome) {
    run.args = {facts.allowed.front()};
  } else {
    run.args = {in.manifest, facts.allowed.front()};
  }
  std::string body = R"({"cmd":"GetCredentials","url":"https://doctor.vaultquill.invalid/","directory":)";
  json::appendQuoted(&body, empty);
  body += "}";
  appendFrame(&run.input, body);
  run.timeoutMs = timeoutSeconds * 1000;
  os::HostExit result;
  const Status started = os::runHost(run, &result);
  (void)removeScratchFolder(scratch);
  const std::string replay = "vaultquillctl call --engine " + facts.path +
                             (in.row->kind == BrowserKind::kFirefox ? " --as firefox" : "") +
                             " '{\"cmd\":\"GetCredentials\",\"url\":\"x\",\"directory\":\"/tmp\"}'";
  if (!started.ok()) {
    add(r, Severity::kFail, Stage::kStart, "the engine cannot be started: " + started.text(),
        "check the file with: file " + facts.path);
    return;
  }
  reportRoundTrip(result, timeoutSeconds, replay, r);
}

// Checks the executable a manifest names: present, a regular file this user
// may run and, system-wide or as root, one that only root can replace (as
// root held open in *exe, to run the very file checked).
bool checkExecutable(const Context& ctx, const std::string& path, bool system, ScopeReport* r,
                     os::CheckedFile* exe) {
  // Behind a wrapper the browser has started a host already: the wrapper
  // ends without a reply when the engine it runs cannot be.
  const bool behind = !r->wrapper.empty();
  const std::string named = behind ? "the wrapper runs " + path + ", which" : "\"path\" " + path;
  const Stage missing = behind ? Stage::kReply : Stage::kNoFile;
  const Stage unstartable = behind ? Stage::kReply : Stage::kStart;
  os::FileInfo info;
  if (Status s = os::fileInfo(path, true, &info); !s.ok()) {
    add(r, Severity::kFail, missing, named + " does not exist (" + s.text() + ")",
        "install the engine, then register it again: " +
            registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (info.type != os::FileType::kRegular) {
    add(r, Severity::kFail, unstartable, named + " is not a regular file",
        "register the engine executable itself: " + registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (!os::mayExecute(path)) {
    add(r, Severity::kFail, unstartable, named + " is not executable by you",
        asOwnerOf(ctx, path, "chmod 755 " + path));
    return false;
  }
  if (runsAsRoot(ctx) && !system) {
    if (Status s = openEngineForRoot(path, exe); !s.ok()) {
      addReplaceableForRoot(r, "runs no engine", "runs", s, path);
      return false;
    }
  } else if (system) {
    Status s = runsAsRoot(ctx) ? openEngineForRoot(path, exe) : checkSystemEngine(path);
    if (!s.ok()) {
      const std::string who = culprit(s, path);
      add(r, Severity::kFail, Stage::kNone,
          "system-wide, the engine must be replaceable by root only: " + s.text(),
          rootOnlyFix(ctx, who));
      return false;
    }
  } else if (Status s = engine::checkExecutable(path, ctx.uid); !s.ok()) {
    const std::string who = culprit(s, path);
    add(r, Severity::kWarn, Stage::kNone, "other users could replace the engine: " + s.text(),
        asOwnerOf(ctx, who, "chmod go-w " + who));
  }
  return true;
}
}  // namespace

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

ScopeReport checkScope(const Context& ctx, const BrowserRow& row, bool system,
                       bool otherScopeHasManifest, int timeoutSeconds) {
  ScopeReport r;
  r.row = &row;
  r.system = system;
  const SandboxPlan plan = planSandbox(ctx, row, system, &r.findings);
  if (plan.stop) return r;
  const std::vector<std::string>& folders = plan.folders;
  // The first folder that holds the manifest is the one the browser uses.
  for (const std::string& folder : folders) {
    r.manifest = manifestPath(folder, hostName());
    if (exists(r.manifest)) break;
  }
  // Writing the manifest again must not drop the extensions it allowed.
  r.registerIds =
      idArguments(row.kind, idsToKeep(row.kind, r.manifest, manifestFiles(ctx, row.kind)));
  const std::string fix = registerAdvice(ctx, r);
  if (!system && hasSign(ctx, row.snapSigns)) {
    add(&r, Severity::kWarn, Stage::kNone, std::string(kSnapNote));
  }

  os::FileInfo info;
  if (Status s = os::fileInfo(r.manifest, true, &info); !s.ok()) {
    if (!s.isNotFound()) {
      add(&r, Severity::kFail, Stage::kManifest, "the manifest cannot be looked at: " + s.text(),
          fix);
    } else if (otherScopeHasManifest || system != (ctx.uid == 0)) {
      r.absent = true;  // another scope serves, or this one is not ours to fill
    } else {
      add(&r, Severity::kFail, Stage::kManifest, "no manifest in " + folders.front(), fix);
    }
    return r;
  }
  if (info.type != os::FileType::kRegular) {
    add(&r, Severity::kFail, Stage::kManifest, "the manifest is not a regular file", fix);
    return r;
  }
  // As root, a manifest another user could replace may name anything: it is
  // still read for its findings, but nothing it names is run.
  os::CheckedFile manifestFile;
  bool mayRun = true;
  if (runsAsRoot(ctx)) {
    if (Status s = os::openNotReplaceable(r.manifest, 0, &manifestFile); !s.ok()) {
      addReplaceableForRoot(&r, "trusts no manifest", "reads", s, r.manifest);
      mayRun = false;
    }
  }
  // System-wide, a manifest that another user could replace lets that user
  // choose what every user's browser runs: a failure, and nothing it names
  // is run, whoever runs doctor.
  if (system && !runsAsRoot(ctx)) {
    if (Status s = checkSystemManifest(r.manifest); !s.ok()) {
      const std::string who = culprit(s, r.manifest);
      add(&r, Severity::kFail, Stage::kNone,
          "system-wide, the manifest must be replaceable by root only: " + s.text() + " (" +
              ownerAndMode(who) + "); any user could make every " + std::string(row.label) +
              " user run a program of theirs",
          rootOnlyFix(ctx, who));
      mayRun = false;
    }
  }
  // As root, what is read is the very file that was checked, and one that
  // failed the check is not read at all, not even for its findings.
  if (runsAsRoot(ctx) && manifestFile.fd.get() < 0) {
    add(&r, Severity::kWarn, Stage::kNone,
        "no round trip: as root, doctor runs nothing that another user could have chosen or "
        "replaced");
    return r;
  }
  std::string text;
  const Status read = manifestFile.fd.get() >= 0
                          ? os::readCheckedFile(manifestFile, os::kMaxFileBytes, &text)
                          : readForDecision(r.manifest, &text);
  if (const Status& s = read; !s.ok()) {
    add(&r, Severity::kFail, Stage::kManifest, "the manifest cannot be read: " + s.text(),
        asOwnerOf(ctx, r.manifest, "chmod 644 " + r.manifest));
    return r;
  }
  std::string stem = r.manifest.substr(r.manifest.rfind('/') + 1);
  stem.resize(stem.size() - 5);  // ".json"
  ManifestFacts facts;
  // Only the manifest's own failures end the check here.
  std::vector<Finding> manifestFindings;
  checkManifestText(text, stem, row.kind, fix, &manifestFindings, &facts);
  r.findings.insert(r.findings.end(), manifestFindings.begin(), manifestFindings.end());
  if (worst(manifestFindings) == Severity::kFail) return r;
  r.allowed = facts.allowed;
  r.engine = facts.path;
  if (plan.wrapper) r.wrapper = facts.path;
  // The wrapper names the engine that runs: as root it is held to the
  // manifest's standard.
  if (plan.wrapper && runsAsRoot(ctx)) {
    if (Status s = checkManifestForRoot(facts.path); !s.ok()) {
      addReplaceableForRoot(&r, "trusts no wrapper", "runs", s, facts.path);
      mayRun = false;
    }
  }
  if (plan.wrapper) {
    const bool reached = checkWrapper(ctx, row, &facts, &r.findings);
    r.engine = facts.path != r.wrapper ? facts.path : "";
    if (!reached) return r;
  }
  os::CheckedFile exe;
  if (!checkExecutable(ctx, facts.path, system, &r, &exe)) mayRun = false;
  if (!mayRun) {
    if (runsAsRoot(ctx)) {
      add(&r, Severity::kWarn, Stage::kNone,
          "no round trip: as root, doctor runs nothing that another user could have chosen or "
          "replaced");
    } else if (system) {
      add(&r, Severity::kWarn, Stage::kNone,
          "no round trip: doctor runs no system-wide engine that another user could have chosen "
          "or replaced");
    }
    return r;
  }
  // The browser stops at a failure found so far (a missing permission or
  // portal): a round trip would show what it never reaches.
  const bool stopped = std::any_of(r.findings.begin(), r.findings.end(), [](const Finding& f) {
    return f.severity == Severity::kFail && f.stage != Stage::kNone;
  });
  if (!stopped) roundTrip(r, facts, runsAsRoot(ctx) ? &exe : nullptr, timeoutSeconds, &r);
  return r;
}

int runDoctor(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  if (!args.browser.empty() && findBrowser(ctx.layout, args.browser) == nullptr) {
    *err += "vaultquillctl: unknown browser '" + args.browser + "'" +
            nearestBrowser(ctx.layout, args.browser) +
            "; 'vaultquillctl browsers' lists them\nTry 'vaultquillctl --help'.\n";
    return 2;
  }
  std::vector<ScopeReport> reports;
  for (const BrowserRow* row : rowsToCheck(ctx, args.browser)) {
    const bool hasSystem = !row->systemFolder.empty();
    const bool installed = browserInstalled(ctx, *row);
    if (!installed && args.browser.empty()) {
      reports.push_back(waitingReport(ctx, *row, false));
      if (hasSystem) reports.push_back(waitingReport(ctx, *row, true));
      continue;
    }
    bool present[2] = {false, false};
    for (int scope = 0; scope < (hasSystem ? 2 : 1); ++scope) {
      for (const std::string& folder : scopeFolders(ctx, *row, scope == 1)) {
        if (exists(manifestPath(folder, hostName()))) present[scope] = true;
      }
    }
    // The browser reads the per-user manifest first: a system-wide one beside
    // it is never read by this user's browser. Root's system-wide one still
    // serves every other user, so as root it is checked all the same.
    const size_t firstOfRow = reports.size();
    reports.push_back(checkScope(ctx, *row, false, present[1], args.timeoutSeconds));
    reports.back().effective = !reports.back().absent && exists(reports.back().manifest);
    if (hasSystem) {
      if (present[0] && present[1] && ctx.uid != 0) {
        reports.push_back(shadowedReport(ctx, *row, true, reports.back().manifest));
      } else {
        reports.push_back(checkScope(ctx, *row, true, present[0], args.timeoutSeconds));
        reports.back().effective = !present[0] && present[1];
        if (present[0] && present[1]) {
          reports.back().findings.push_back(
              {Severity::kOk, Stage::kNone,
               "root's own " + std::string(row->label) + " reads " + reports[firstOfRow].manifest +
                   " first; every other user without a manifest of their own reads this one",
               ""});
        }
      }
    }
    for (size_t i = firstOfRow; i < reports.size(); ++i) {
      ScopeReport& r = reports[i];
      r.installed = installed;
      if (!installed && i == firstOfRow) {
        r.findings.insert(r.findings.begin(),
                          {Severity::kOk, Stage::kNone,
                           std::string(row->label) + " is not installed here (no sign of " +
                               signsText(*row) + "); checked because --browser names it",
                           ""});
      }
      if (args.extension) checkAdmission(ctx, *args.extension, &r);
    }
  }
  *out += args.json ? renderJson(reports) : renderText(reports);
  // A browser that is not installed counts only when --browser names it.
  for (const ScopeReport& r : reports) {
    if (!r.skipped && worst(r.findings) == Severity::kFail) return 1;
  }
  return 0;
}

}  // namespace engine::ctl
