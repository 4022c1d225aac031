// SPDX-License-Identifier: MIT
#include "ctl/root_trust.h"

namespace engine::ctl {

std::string_view asRootWords() { return "as root"; }

bool stopsTheRun(const Status& failure) { return !failure.ok(); }

}  // namespace engine::ctl
