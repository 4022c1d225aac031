// SPDX-License-Identifier: MIT
#include "ctl/root_trust.h"

#include "manifest.h"
#include "os/path.h"

namespace engine::ctl {

Status checkManifestForRoot(const std::string& path) { return os::checkNotReplaceable(path, 0); }

Status openEngineForRoot(const std::string& path, os::CheckedFile* exe) {
  return os::openNotReplaceable(path, 0, exe);
}

Status checkSystemManifest(const std::string& manifest) {
  Status s = os::checkNotReplaceable(os::dirName(manifest), 0);
  if (s.ok()) s = os::checkNotReplaceable(manifest, 0);
  return s;
}

Status checkSystemEngine(const std::string& engine) { return checkExecutable(engine, 0); }

void runChecked(const os::CheckedFile& exe, os::HostRun* run) {
  run->programFd = exe.fd.get();
  run->cwdFd = exe.folder.get();
}

}  // namespace engine::ctl
