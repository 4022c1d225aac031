// SPDX-License-Identifier: MIT
#include "ctl/privileged_io.h"
#include "os/file_info.h"
#include "os/privileged.h"

namespace engine::ctl {

Status makeScratchFolder(os::TempFolder* folder) {
  if (os::inPrivilegedContext()) return os::makeTempFolderChecked(0, folder);
  return os::makeTempFolder(&folder->path);
}

Status removeScratchFolder(const os::TempFolder& folder) {
  if (folder.base.get() >= 0) return os::removeTempFolder(folder);
  return os::removePath(folder.path);
}

}  // namespace engine::ctl
