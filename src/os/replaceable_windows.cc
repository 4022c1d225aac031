// SPDX-License-Identifier: MIT
// Who could replace a file is a matter of access-control lists on Windows,
// which this build does not read yet: every check fails, so nothing is
// trusted on a guess (registering for every user is refused).
#include "os/replaceable.h"

namespace engine::os {
namespace {

Status notChecked(const std::string& path) {
  return Status::failure(path + ": who may replace it cannot be checked on this system");
}

}  // namespace

Status checkNotReplaceable(const std::string& path, UserId) { return notChecked(path); }

Status openNotReplaceable(const std::string& path, UserId, CheckedFile*) { return notChecked(path); }

std::string culpritOf(const Status&) { return ""; }

}  // namespace engine::os
