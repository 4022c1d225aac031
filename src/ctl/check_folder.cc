// SPDX-License-Identifier: MIT
#include "ctl/check_folder.h"

namespace engine::ctl {

// Makes the folder path absolute, walks to it under the trust rule and passes the folder the walk
// holds open to checkNobodyElseAdds, so the last check judges the object reached. That check runs
// only after a successful walk, and either failure gives status 1.
int runCheckFolder(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  const std::string folder = absolutePath(ctx, args.folder);
  os::FolderWalk how;
  how.rule = os::Walk::kAllTrusted;
  // Root (elevated on Windows) trusts the system's accounts alone.
  how.trusted = ctx.uid;
  how.create = args.create;
  how.mode = 0755;
  how.exactMode = true;
  os::HeldFolder held;
  Status s = os::holdFolder(folder, how, &held);
  if (s.ok()) s = checkNobodyElseAdds(held, folder);
  if (s.ok()) {
    *out += folder + ": nobody else can change it\n";
    return 0;
  }
  if (!os::culpritOf(s).empty()) {
    *err += "vaultquillctl: Refusing a folder that other users can change: " + s.text() + "\n";
  } else {
    *err += "vaultquillctl: cannot check " + folder + ": " + s.text() + "\n";
  }
  return 1;
}

}  // namespace engine::ctl
