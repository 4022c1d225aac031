// SPDX-License-Identifier: MIT
// check-folder: whether anyone but the trusted accounts could change a
// folder, the way a privileged run judges the folder of a program it starts.
#pragma once

#include <string>

#include "ctl/cli.h"
#include "ctl/context.h"
#include "os/replaceable.h"
#include "status.h"

namespace engine::ctl {

// Walks args.folder (made first where missing with --create) as a
// privileged write does: every object on the way must pass the trust check,
// the folder itself strictly (nobody else may add to it). 0 when it passes,
// 1 with the reason on *err when not.
int runCheckFolder(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err);

// Fails when others may add entries to the folder held (whatever the walk
// let pass on the way); each system's file has its own.
Status checkNobodyElseAdds(const os::HeldFolder& held, const std::string& folder);

}  // namespace engine::ctl
