// SPDX-License-Identifier: MIT
// vaultquillctl register, unregister and browsers: the engine's own manifest
// writer, pointed at one browser's folder.
#pragma once

#include <string>

#include "ctl/cli.h"
#include "ctl/context.h"

namespace engine::ctl {

// Each returns the exit status: 0 done, 1 a failure (message in *err, or a
// fatal log line from the manifest writer), 2 a bad argument.
int runRegister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err);
int runUnregister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err);
int runBrowsers(const Context& ctx, std::string* out);

}  // namespace engine::ctl
