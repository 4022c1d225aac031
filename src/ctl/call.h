// SPDX-License-Identifier: MIT
// vaultquillctl call: one request to the engine, started as a browser would.
#pragma once

#include <string>

#include "ctl/cli.h"
#include "ctl/context.h"

namespace engine::ctl {

// Runs the call command. The report goes to *out (or, with --raw, the reply
// frame's bytes go to *out and the report to *err). Returns the exit status:
// 0 when the browsers would pass a reply on, 1 otherwise.
int runCall(const CtlArgs& args, const Context& ctx, const std::string& stdinText,
            std::string* out, std::string* err);

// Where the engine is looked for when --engine is not given.
std::string defaultEngine(const Context& ctx);

}  // namespace engine::ctl
