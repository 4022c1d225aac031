// SPDX-License-Identifier: MIT
// Who could replace a file is a matter of access-control lists on Windows,
// which this build does not read yet: every check fails, so nothing is
// trusted on a guess (registering for every user is refused).
#include "os/replaceable.h"

#include "os/fs.h"
#include "os/path.h"
#include "os/scoped_fd.h"

namespace engine::os {
namespace {

Status notChecked(const std::string& path) {
  return Status::failure(path + ": who may replace it cannot be checked on this system");
}

}  // namespace

Status checkNotReplaceable(const std::string& path, UserId) { return notChecked(path); }

Status openNotReplaceable(const std::string& path, UserId, CheckedFile*) { return notChecked(path); }

// A user acting on their own files walks as any lookup does; every walk that
// would have to trust no other user is refused, as the checks above are.
Status holdFolder(const std::string& path, const FolderWalk& how, HeldFolder* out) {
  if (how.rule != Walk::kFollow) return notChecked(path);
  int fd = -1;
  Status s = how.create ? mkdirAllAt(path, how.mode, how.exactMode, &fd) : openFolder(path, &fd);
  if (!s.ok()) return s;
  out->fd.reset(fd);
  const size_t slash = path.find_last_of("/\\");
  out->name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string parent = dirName(path);
  int parentFd = -1;
  if (!out->name.empty() && out->name != ".." && parent != path && openFolder(parent, &parentFd).ok()) {
    out->parent.reset(parentFd);
  }
  return Status();
}

}  // namespace engine::os
