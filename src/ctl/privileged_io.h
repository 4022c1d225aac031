// SPDX-License-Identifier: MIT
// The one way vaultquillctl reads, lists, looks up and makes scratch room for
// what it decides on. In the privileged context (os/privileged.h: root, or
// elevated on Windows, decided once at start-up) only what root's check
// passes (os::checkNotReplaceable) is read, through the descriptor that was
// checked, never by its path again; for any other user, as that user's own
// programs would. Programs run only through os::runHost, which in the
// privileged context takes absolute, checked paths only and gives them a
// fixed environment. Writing and removing go through a held folder
// (os::holdFolder and the *At calls). tests/lint/privileged_paths.py fails
// when code of src/ctl, or of the engine's -i and -u, acts by path
// elsewhere.
#pragma once

#include <string>
#include <vector>

#include "ctl/context.h"
#include "os/fs.h"
#include "os/replaceable.h"
#include "status.h"

namespace engine::ctl {

// The whole file at path (at most os::kMaxFileBytes).
Status readForDecision(const std::string& path, std::string* text);

// An entry of a folder held open: os::readEntryForDecision.

// The entries of the folder at path.
Status listForDecision(const std::string& path, std::vector<os::DirEntry>* entries);

// The program that name stands for on the caller's PATH. A lookup only: in
// the privileged context os::runHost runs nothing found this way.
Status findOnPath(const Context& ctx, const std::string& name, std::string* path);

// A new, empty folder of this user's for a round trip's request, and its
// removal: in the privileged context made where no other user could replace
// it (os::makeTempFolderChecked), and removed through its base folder.
Status makeScratchFolder(os::TempFolder* folder);
Status removeScratchFolder(const os::TempFolder& folder);

}  // namespace engine::ctl
