// SPDX-License-Identifier: MIT
// doctor on Linux and macOS, the engine's side: the executable a manifest
// names, the round trip, and the commands its hints give.
#include <cstdio>

#include "ctl/doctor_posix.h"
#include "ctl/doctor_system.h"
#include "ctl/extension_list.h"
#include "ctl/privileged_io.h"
#include "ctl/root_trust.h"
#include "json.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/fs.h"
#include "os/host_run.h"
#include "os/path.h"
#include "os/process.h"
#include "os/replaceable.h"

namespace engine::ctl {
namespace {

// cmd as one that needs root: through sudo unless root runs doctor.
std::string asRoot(const Context& ctx, const std::string& cmd) {
  return ctx.uid == 0 ? cmd : "sudo " + cmd;
}

}  // namespace

std::string asOwnerOf(const Context& ctx, const std::string& path, const std::string& cmd) {
  os::FileInfo info;
  if (ctx.uid == 0 || (os::fileInfo(path, false, &info).ok() && info.owner == ctx.uid)) {
    return cmd;
  }
  return "sudo " + cmd;
}

std::string rootOnlyFix(const Context& ctx, const std::string& who) {
  return asRoot(ctx, "chown root:root " + who) + " && " + asRoot(ctx, "chmod go-w " + who);
}

std::string ownerAndMode(const std::string& path) {
  os::FileInfo info;
  if (!os::fileInfo(path, false, &info).ok()) return "owner and mode unknown";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.mode & 07777));
  return "owner uid " + std::to_string(info.owner) + ", mode " + mode;
}

std::string culprit(const Status& failure, const std::string& fallback) {
  const std::string who = os::culpritOf(failure);
  return who.empty() ? fallback : who;
}

void addReplaceableForRoot(ScopeReport* r, const std::string& refusal, const std::string& use,
                           const Status& failure, const std::string& path) {
  const std::string who = culprit(failure, path);
  addFinding(r, Severity::kFail, Stage::kNone,
             "as root, doctor " + refusal + " that another user could replace: " + failure.text(),
             "check it as the user whose browser " + use + " it, or: chown root:root " + who +
                 " && chmod go-w " + who);
}

void roundTrip(const ScopeReport& in, const ManifestFacts& facts, const os::CheckedFile* exe,
               int timeoutSeconds, ScopeReport* r) {
  os::HostRun run;
  run.program = facts.path;
  run.cwd = os::dirName(facts.path);
  if (in.row->kind == BrowserKind::kChrome) {
    run.args = {facts.allowed.front()};
  } else {
    run.args = {in.manifest, facts.allowed.front()};
  }
  askEngine(std::move(run), exe, timeoutSeconds, replayCommand(facts.path, in.row->kind),
            "check the file with: file " + facts.path, r);
}

bool checkEngineFile(const Context& ctx, const std::string& path, bool system, ScopeReport* r,
                     os::CheckedFile* exe) {
  // Behind a wrapper the browser has started a host already: the wrapper
  // ends without a reply when the engine it runs cannot be.
  const bool behind = !r->wrapper.empty();
  const std::string named = behind ? "the wrapper runs " + path + ", which" : "\"path\" " + path;
  const Stage missing = behind ? Stage::kReply : Stage::kNoFile;
  const Stage unstartable = behind ? Stage::kReply : Stage::kStart;
  os::FileInfo info;
  if (Status s = os::fileInfo(path, true, &info); !s.ok()) {
    addFinding(
        r, Severity::kFail, missing, named + " does not exist (" + s.text() + ")",
        "install the engine, then register it again: " + registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (info.type != os::FileType::kRegular) {
    addFinding(
        r, Severity::kFail, unstartable, named + " is not a regular file",
        "register the engine executable itself: " + registerAdvice(ctx, *r, " --engine PATH"));
    return false;
  }
  if (!os::mayExecute(path)) {
    addFinding(r, Severity::kFail, unstartable, named + " is not executable by you",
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
      addFinding(r, Severity::kFail, Stage::kNone,
                 "system-wide, the engine must be replaceable by root only: " + s.text(),
                 rootOnlyFix(ctx, who));
      return false;
    }
  } else if (Status s = engine::checkExecutable(path, ctx.uid); !s.ok()) {
    const std::string who = culprit(s, path);
    addFinding(r, Severity::kWarn, Stage::kNone,
               "other users could replace the engine: " + s.text(),
               asOwnerOf(ctx, who, "chmod go-w " + who));
  }
  return true;
}

// The register command that writes r's manifest again, keeping its ids, with
// extra arguments. Only root writes the system-wide folders: a normal user is
// given the per-user form, which the browser reads first and so fixes it for
// them, and root's form through sudo for every user.
std::string registerAdvice(const Context& ctx, const ScopeReport& r, const std::string& extra) {
  if (!r.system || ctx.uid == 0) return registerCommand(*r.row, r.system) + r.registerIds + extra;
  return registerCommand(*r.row, false) + r.registerIds + extra +
         "  (for you; for every user: sudo " + registerCommand(*r.row, true) + r.registerIds +
         extra + ")";
}

std::string replayCommand(const std::string& program, BrowserKind kind) {
  return "vaultquillctl call --engine " + program +
         (kind == BrowserKind::kFirefox ? " --as firefox" : "") +
         " '{\"cmd\":\"GetCredentials\",\"url\":\"x\",\"directory\":\"/tmp\"}'";
}

}  // namespace engine::ctl
