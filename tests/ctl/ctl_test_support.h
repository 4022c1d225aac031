// SPDX-License-Identifier: MIT
// Small helpers shared by vaultquillctl's black-box tests.
#pragma once

#include <string>

namespace engine::test {

// The lines doctor printed for one browser and scope, given by its label
// ("Chromium, per user"): the verdict line and the indented lines below it;
// "" when there is none.
std::string doctorBlock(const std::string& out, const std::string& label);

// Hands dir and everything below it (links themselves, not what they name)
// to the unprivileged account the tests run vaultquillctl as.
void giveToUnprivileged(const std::string& dir);

// unshare, looked up in the usual folders (the runner does not search PATH).
std::string unshareProgram();

}  // namespace engine::test
