// SPDX-License-Identifier: MIT
// vaultquillctl register, unregister and browsers: the engine's own manifest
// writer, pointed at one browser's folder.
#pragma once

#include <string>
#include <string_view>

#include "ctl/cli.h"
#include "ctl/context.h"

namespace engine::ctl {

// Each returns the exit status: 0 done, 1 a failure (message in *err, or a
// fatal log line from the manifest writer), 2 a bad argument.
int runRegister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err);
int runUnregister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err);
// Lists every row of the table for this system; each of the engine's own
// rows (those -i writes) ends with kEngineRowLine, which the scripts and
// packages read to learn which browsers -i registers with.
int runBrowsers(const Context& ctx, std::string* out);
inline constexpr std::string_view kEngineRowLine = "\t-i and -u:   write and remove this manifest";

}  // namespace engine::ctl
