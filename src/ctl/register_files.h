// SPDX-License-Identifier: MIT
// What register writes for one browser: the engine's manifest writer with
// the extension lists it is to allow, and the manifest text of one kind.
#pragma once

#include <string>
#include <vector>

#include "browser_table.h"
#include "ctl/cli.h"
#include "manifest.h"

namespace engine::ctl {

// The built-in ids, then those kept from the manifest being replaced, then
// those of -c and -m; an id already listed is not repeated.
Files filesFor(const CtlArgs& args, BrowserKind kind, const std::vector<std::string>& kept);

// The manifest a browser of kind reads, naming engine.
std::string manifestTextFor(BrowserKind kind, const Files& files, const std::string& engine);

}  // namespace engine::ctl
