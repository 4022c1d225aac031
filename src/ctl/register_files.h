// SPDX-License-Identifier: MIT
// What register writes for one browser: the engine's manifest writer with
// the extension lists it is to allow, and the manifest text of one kind.
#pragma once

#include <string>
#include <vector>

#include "browser_table.h"
#include "ctl/cli.h"
#include "manifest.h"
#include "os/user_id.h"

namespace engine::ctl {

// The built-in ids, then those kept from the manifest being replaced, then
// those of -c and -m; an id already listed is not repeated.
Files filesFor(const CtlArgs& args, BrowserKind kind, const std::vector<std::string>& kept);

// The checks -i makes of the executable path it registers: one this user
// may run and, system-wide, one only root (an administrator) can replace;
// per user, a warning when another user than owner could. False with the
// reason in *err when it is not to be registered.
bool checkEngine(const std::string& path, bool system, os::UserId owner, std::string* err);

// The manifest a browser of kind reads, naming engine.
std::string manifestTextFor(BrowserKind kind, const Files& files, const std::string& engine);

}  // namespace engine::ctl
