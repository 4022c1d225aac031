// SPDX-License-Identifier: MIT
// Elevated, a Windows process acts with an administrator's full rights, as
// root does elsewhere.
#include "ctl/root_trust.h"

namespace engine::ctl {

std::string_view asRootWords() { return "as an administrator"; }

bool stopsTheRun(const Status& failure) {
  return !failure.ok() &&
         failure.text().find("cannot be checked on this system") == std::string::npos;
}

}  // namespace engine::ctl
