// SPDX-License-Identifier: MIT
// The folder check's last step on Linux and macOS: the walk lets a folder
// with the sticky bit pass (others can add to it, though they cannot touch
// what is not theirs), which is enough on the way, not for the folder itself.
#include <sys/stat.h>

#include <cerrno>

#include "ctl/check_folder.h"

namespace engine::ctl {

Status checkNobodyElseAdds(const os::HeldFolder& held, const std::string& folder) {
  struct stat st = {};
  if (::fstat(held.fd.get(), &st) != 0) return Status::fromErrno("stat " + folder, errno);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Status::failure(folder + ": writable by group or others");
  }
  return Status();
}

}  // namespace engine::ctl
