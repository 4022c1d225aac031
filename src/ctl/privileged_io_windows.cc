// SPDX-License-Identifier: MIT
// Windows: the temporary folder is the user's own (elevated: the
// administrator's), below the profile whose folders were checked.
#include "ctl/privileged_io.h"
#include "os/file_info.h"

namespace engine::ctl {

Status makeScratchFolder(os::TempFolder* folder) { return os::makeTempFolder(&folder->path); }

Status removeScratchFolder(const os::TempFolder& folder) { return os::removePath(folder.path); }

}  // namespace engine::ctl
