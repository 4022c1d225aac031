// SPDX-License-Identifier: MIT
// What each system's doctor gives the shared one (ctl/doctor.cc): where a
// browser's registrations are found and how each is checked, the register
// command that fixes one, and how the engine is started for the round trip.
// Everything else (the admission check, the verdicts, the exit status, the
// round trip's request and its verdict) is doctor.cc's, the same everywhere.
#pragma once

#include <string>
#include <vector>

#include "ctl/context.h"
#include "ctl/doctor.h"
#include "os/host_run.h"
#include "os/replaceable.h"

namespace engine::ctl {

void addFinding(ScopeReport* r, Severity sev, Stage stage, std::string what, std::string hint = "");

// The register command that writes r's registration again, keeping its ids,
// with extra arguments; for a scope this user cannot write, the form for
// them and the one for every user.
std::string registerAdvice(const Context& ctx, const ScopeReport& r, const std::string& extra = "");

// True when name is a browser this system's doctor can check.
bool doctorKnows(const Context& ctx, const std::string& name);

// The reports of a browser that is not installed and that --browser does
// not name: whatever waits for it, checked no further (SKIP).
void addWaiting(const Context& ctx, const BrowserRow& row, std::vector<ScopeReport>* reports);

// The reports of a browser checked in full: each registration it reads, or
// the one it lacks, in its lookup order.
void addChecked(const Context& ctx, const BrowserRow& row, int timeoutSeconds,
                std::vector<ScopeReport>* reports);

// Every browser this system's doctor knows, in its table's order.
std::vector<const BrowserRow*> doctorRows(const Context& ctx);

// What shows that row's browser is installed, for a person: the programs
// and paths looked for ("firefox, /snap/bin/firefox").
std::string installedSigns(const BrowserRow& row);

// That none of them was found ("no sign of ...").
std::string installedSignsText(const BrowserRow& row);

// The round trip: run (program, working folder and the browser's
// arguments set) is given the request for the credentials of a new empty
// folder; the reply must be null. As root (elevated), exe is the program as
// checked, which is what runs. replay is the vaultquillctl call that shows
// it all again, startHint what to do when the engine cannot be started.
void askEngine(os::HostRun run, const os::CheckedFile* exe, int timeoutSeconds,
               const std::string& replay, const std::string& startHint, ScopeReport* r);

// "vaultquillctl call --engine PROGRAM [--as firefox] REQUEST", the request
// a harmless one, quoted for this system's shell.
std::string replayCommand(const std::string& program, BrowserKind kind);

}  // namespace engine::ctl
