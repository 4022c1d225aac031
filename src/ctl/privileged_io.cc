// SPDX-License-Identifier: MIT
#include "ctl/privileged_io.h"

#include "os/path.h"
#include "os/privileged.h"
#include "os/process.h"

namespace engine::ctl {

Status readForDecision(const std::string& path, std::string* text) {
  if (!os::inPrivilegedContext()) return os::readWholeFile(path, text);
  os::CheckedFile file;
  if (Status s = os::openNotReplaceable(path, 0, &file); !s.ok()) {
    text->clear();
    return s;
  }
  return os::readCheckedFile(file, os::kMaxFileBytes, text);
}

Status listForDecision(const std::string& path, std::vector<os::DirEntry>* entries) {
  if (!os::inPrivilegedContext()) return os::listDir(path, entries);
  // Every folder on the way, and this one, can be changed by root only: the
  // folder opened next is the one checked.
  if (Status s = os::checkNotReplaceable(path, 0); !s.ok()) return s;
  int fd = -1;
  if (Status s = os::openFolder(path, &fd); !s.ok()) return s;
  const os::ScopedFd held(fd);
  return os::listDirAt(held.get(), path, entries);
}

Status findOnPath(const Context& ctx, const std::string& name, std::string* path) {
  return os::lookPath(name, ctx.hasPath ? ctx.pathVar.c_str() : nullptr, path);
}

}  // namespace engine::ctl
