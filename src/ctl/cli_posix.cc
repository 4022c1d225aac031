// SPDX-License-Identifier: MIT
// Linux and macOS: the help says it all (and man vaultquillctl more).
#include "ctl/cli.h"

namespace engine::ctl {

std::string_view systemHelp() { return ""; }

std::string_view systemCommandHelp(std::string_view /*command*/) { return ""; }

}  // namespace engine::ctl
