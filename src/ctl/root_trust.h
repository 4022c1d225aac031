// SPDX-License-Identifier: MIT
// As root, vaultquillctl runs and trusts only what root alone controls: a
// manifest that names an engine, and the engine, each with every folder above
// it, must be root's and writable by root only. The check is the one the
// engine's -i makes system-wide (os::checkNotReplaceable); what passed is run
// from the descriptor that was checked.
#pragma once

#include <string>
#include <string_view>

#include "ctl/context.h"
#include "os/host_run.h"
#include "os/replaceable.h"
#include "status.h"

namespace engine::ctl {

// True when the checks below apply: the real user is root (on Windows: the
// process is elevated, an administrator's full rights).
inline bool runsAsRoot(const Context& ctx) { return ctx.uid == 0; }

// "as root", or on Windows "as an administrator", for messages.
std::string_view asRootWords();

// Checks the manifest at path for root: a failure names the path at fault
// and why.
Status checkManifestForRoot(const std::string& path);

// Checks the executable at path for root and holds it open in *exe.
Status openEngineForRoot(const std::string& path, os::CheckedFile* exe);

// The checks doctor makes of a system-wide registration before it runs the
// engine it names, whoever runs it, and call before it starts one: every
// user's browser runs what such a manifest names, so only root may be able
// to replace it. The manifest's folder comes first (one any user can write
// is the cause, whoever owns the file in it now), then the manifest.
Status checkSystemManifest(const std::string& manifest);
// The same for the engine a system-wide manifest names.
Status checkSystemEngine(const std::string& engine);
// True when a failure of the two checks above keeps doctor and call from
// running anything (on Windows, a check this build cannot make does not).
bool stopsTheRun(const Status& failure);

// Points run at the very file that was checked, with its folder as the
// working folder. exe must outlive the run.
void runChecked(const os::CheckedFile& exe, os::HostRun* run);

}  // namespace engine::ctl
