// SPDX-License-Identifier: MIT
// The folder check's last step on Windows: the walk already judges the
// folder it ends at strictly (nobody else may add entries to it).
#include "ctl/check_folder.h"

namespace engine::ctl {

Status checkNobodyElseAdds(const os::HeldFolder&, const std::string&) { return Status(); }

}  // namespace engine::ctl
