// SPDX-License-Identifier: MIT
#include "ctl/root_trust.h"

namespace engine::ctl {

Status checkManifestForRoot(const std::string& path) { return os::checkNotReplaceable(path, 0); }

Status openEngineForRoot(const std::string& path, os::CheckedFile* exe) {
  return os::openNotReplaceable(path, 0, exe);
}

void runChecked(const os::CheckedFile& exe, os::HostRun* run) {
  run->programFd = exe.fd.get();
  run->cwdFd = exe.folder.get();
}

}  // namespace engine::ctl
