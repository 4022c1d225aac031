// SPDX-License-Identifier: MIT
// What doctor makes of its live round trip, the same on every system.
#pragma once

#include <string>

#include "ctl/doctor.h"
#include "os/host_run.h"

namespace engine::ctl {

// Records in *r what the engine did when doctor asked it for the credentials
// of an address nobody has: the time of its "null" reply, or a FAIL saying
// what went wrong (another reply, none in timeoutSeconds, an early end, a
// reply no browser takes) with the engine's last log line, and replay (the
// vaultquillctl call that shows the whole log) as the hint.
void reportRoundTrip(const os::HostExit& result, int timeoutSeconds, const std::string& replay,
                     ScopeReport* r);

}  // namespace engine::ctl
