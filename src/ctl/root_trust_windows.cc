// SPDX-License-Identifier: MIT
// Elevated, a Windows process acts with an administrator's full rights, as
// root does elsewhere.
#include "ctl/root_trust.h"

namespace engine::ctl {

std::string_view asRootWords() { return "as an administrator"; }

}  // namespace engine::ctl
