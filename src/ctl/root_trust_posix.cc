// SPDX-License-Identifier: MIT
#include "ctl/root_trust.h"

namespace engine::ctl {

std::string_view asRootWords() { return "as root"; }

}  // namespace engine::ctl
