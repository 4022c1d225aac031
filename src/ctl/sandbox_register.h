// SPDX-License-Identifier: MIT
// register and unregister for a browser in a Flatpak or Snap sandbox: what
// each sandbox needs, beyond the manifest in an ordinary folder.
#pragma once

#include <string>

#include "browser_table.h"
#include "ctl/cli.h"
#include "ctl/context.h"
#include "manifest.h"
#include "os/replaceable.h"

namespace engine::ctl {

// Registers engine for a sandboxed row (row.sandbox is not kNone) in the
// folder register resolved, every folder reached as walk allows; the exit
// status as runRegister's.
int registerSandboxed(const CtlArgs& args, const Context& ctx, const BrowserRow& row,
                      const Files& files, const std::string& engine, const std::string& folder,
                      os::Walk walk, std::string* out, std::string* err);

// Removes what registerSandboxed wrote; the exit status as runUnregister's.
int unregisterSandboxed(const CtlArgs& args, const Context& ctx, const BrowserRow& row,
                        const std::string& folder, os::Walk walk, std::string* out,
                        std::string* err);

}  // namespace engine::ctl
