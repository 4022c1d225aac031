// SPDX-License-Identifier: MIT
// vaultquillctl doctor, the same on every system: which browsers are
// checked, whether a manifest admits the extension --extension names, the
// round trip's request, and the exit status. Each system's file
// (doctor_posix.cc, doctor_windows.cc) finds and checks the registrations.
#include <algorithm>

#include "ctl/doctor.h"
#include "ctl/doctor_system.h"
#include "ctl/extension_list.h"
#include "ctl/privileged_io.h"
#include "ctl/root_trust.h"
#include "ctl/round_trip_report.h"
#include "ctl/suggest.h"
#include "json.h"
#include "os/host_run.h"
#include "reply.h"

namespace engine::ctl {
namespace {

// Whether the manifest lets the extension --extension names start the
// engine, as the browser decides it: an exact entry in the list.
void checkAdmission(const Context& ctx, const ExtensionId& e, ScopeReport* r) {
  if (e.kind != r->row->kind || r->allowed.empty() || !r->shadowedBy.empty()) return;
  if (admits(e.kind, r->allowed, e.id)) {
    addFinding(r, Severity::kOk, Stage::kNone, "allows the extension " + e.id);
    return;
  }
  std::string what = "the manifest does not allow the extension " + e.id;
  if (e.kind == BrowserKind::kFirefox) {
    // Firefox tells why only in its Browser Console.
    what +=
        "; Firefox's Browser Console shows \"This extension does not have permission to use "
        "native manifest " +
        r->manifest + "\"";
  }
  addFinding(r, Severity::kFail, Stage::kOrigin, what,
             registerAdvice(ctx, *r, idArguments(e.kind, {e.id})));
}

// The notes and checks every report of one browser gets, once its own
// system's doctor has made them.
void finishRow(const CtlArgs& args, const Context& ctx, const BrowserRow& row, bool installed,
               ScopeReport* reports, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    ScopeReport& r = reports[i];
    r.installed = installed;
    if (!installed && i == 0) {
      r.findings.insert(r.findings.begin(),
                        {Severity::kOk, Stage::kNone,
                         std::string(row.label) + " is not installed here (" +
                             installedSignsText(row) + "); checked because --browser names it",
                         ""});
    }
    if (args.extension) checkAdmission(ctx, *args.extension, &r);
  }
}

// Said when no browser is installed: what was looked for, and how to
// check one all the same.
std::string noBrowserText(const Context& ctx) {
  std::string out = "No browser found: doctor looked for these and found none installed:\n";
  for (const BrowserRow* row : doctorRows(ctx)) {
    out += "      " + std::string(row->label) + ": " + installedSigns(*row) + "\n";
  }
  return out +
         "To check one anyway: vaultquillctl doctor --browser NAME ('vaultquillctl "
         "browsers' lists the names)\n";
}

}  // namespace

void addFinding(ScopeReport* r, Severity sev, Stage stage, std::string what, std::string hint) {
  r->findings.push_back({sev, stage, std::move(what), std::move(hint)});
}

void askEngine(os::HostRun run, const os::CheckedFile* exe, int timeoutSeconds,
               const std::string& replay, const std::string& startHint, ScopeReport* r) {
  // As root, TMPDIR is used only when no other user could replace what is
  // in it; the engine then reads a folder no other user controls.
  os::TempFolder scratch;
  if (Status made = makeScratchFolder(&scratch); !made.ok()) {
    addFinding(r, Severity::kWarn, Stage::kNone, "no round trip: " + made.text());
    return;
  }
  // As root, what runs is the very file that was checked.
  if (exe != nullptr) runChecked(*exe, &run);
  std::string body =
      R"({"cmd":"GetCredentials","url":"https://doctor.vaultquill.invalid/","directory":)";
  json::appendQuoted(&body, scratch.path);
  body += "}";
  appendFrame(&run.input, body);
  run.timeoutMs = timeoutSeconds * 1000;
  os::HostExit result;
  const Status started = os::runHost(run, &result);
  (void)removeScratchFolder(scratch);
  if (!started.ok()) {
    addFinding(r, Severity::kFail, Stage::kStart, "the engine cannot be started: " + started.text(),
               startHint);
    return;
  }
  reportRoundTrip(result, timeoutSeconds, replay, r);
}

int runDoctor(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  if (!args.browser.empty() && !doctorKnows(ctx, args.browser)) {
    *err += "vaultquillctl: " + unknownBrowser(ctx.layout, args.browser) +
            "\nTry 'vaultquillctl --help'.\n";
    return 2;
  }
  std::vector<ScopeReport> reports;
  for (const BrowserRow* row : rowsToCheck(ctx, args.browser)) {
    const bool installed = browserInstalled(ctx, *row);
    if (!installed && args.browser.empty()) {
      addWaiting(ctx, *row, &reports);
      continue;
    }
    const size_t firstOfRow = reports.size();
    addChecked(ctx, *row, args.timeoutSeconds, &reports);
    finishRow(args, ctx, *row, installed, reports.data() + firstOfRow, reports.size() - firstOfRow);
  }
  *out += args.json ? renderJson(reports) : renderText(reports);
  // A browser that is not installed counts only when --browser names it.
  for (const ScopeReport& r : reports) {
    if (!r.skipped && worst(r.findings) == Severity::kFail) return 1;
  }
  const bool anyChecked =
      std::any_of(reports.begin(), reports.end(), [](const ScopeReport& r) { return !r.skipped; });
  if (anyChecked) return 0;
  if (!args.json) *out += noBrowserText(ctx);
  return kNoBrowserFound;
}

}  // namespace engine::ctl
