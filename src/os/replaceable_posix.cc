// SPDX-License-Identifier: MIT
#include "os/replaceable.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "os/fs_internal.h"
#include "os/path.h"

namespace engine::os {
namespace {

// The folder holding path ("/" for "/x"; "" once nothing is left above).
std::string parentOf(const std::string& path) {
  if (path == "/" || path.empty()) return "";
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status checkChain(std::string path, uid_t trusted) {
  for (; !path.empty(); path = parentOf(path)) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      // Not created yet: what matters is who could create it.
      if (errno == ENOENT) continue;
      return Status::fromErrno("stat " + path, errno);
    }
    if (st.st_uid != 0 && st.st_uid != trusted) {
      return Status::failure(path + ": owned by uid " + std::to_string(st.st_uid));
    }
    const bool sharedFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    // A link's own bits mean nothing; its folder and its target are checked.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedFolder) {
      return Status::failure(path + ": writable by group or others");
    }
  }
  return Status();
}

}  // namespace

Status checkNotReplaceable(const std::string& path, uid_t trusted) {
  if (hasZeroByte(path)) return Status::fromErrno("stat " + path, EINVAL);
  const std::string clean = cleanPath(path);
  if (Status s = checkChain(clean, trusted); !s.ok()) return s;
  // Where the links lead, for the part of the path that exists.
  std::string existing = clean;
  struct stat st;
  while (!existing.empty() && ::lstat(existing.c_str(), &st) != 0) existing = parentOf(existing);
  if (existing.empty()) return Status();
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(existing.c_str(), nullptr), &std::free);
  if (!real) return Status::fromErrno("realpath " + existing, errno);
  if (existing == real.get()) return Status();
  return checkChain(real.get(), trusted);
}

}  // namespace engine::os
