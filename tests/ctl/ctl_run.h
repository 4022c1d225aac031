// SPDX-License-Identifier: MIT
// How vaultquillctl's black-box tests run it: with HOME given and the
// system-wide browser folders out of sight; and the scripts that stand in
// for the engine.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "engine_runner.h"

namespace engine::test {

inline const std::string kName = std::string(build_info::kHostIdentifier) + ".json";

// Runs vaultquillctl with HOME in a private mount namespace whose
// system-wide browser folders are empty (private_system.sh), so what this
// machine has registered there is out of sight: as root, or as a normal user
// where user namespaces work (running as this user in there); otherwise
// without one.
inline RunResult ctl(std::vector<std::string> args, const std::string& home,
                     std::string input = "") {
  RunOptions o;
  o.program = CTL_PATH;
  o.args = std::move(args);
  o.env["HOME"] = home;
  o.stdinBytes = std::move(input);
  TempDir scratch;  // outlives the run
  const bool root = ::getuid() == 0;
  if ((root && ::access("/usr/bin/unshare", X_OK) == 0) || (!root && canHidePrivateSystem())) {
    const std::string empty = scratch.path() + "/empty";
    std::filesystem::create_directory(empty);
    std::vector<std::string> replaced;
    for (const char* d : {"/etc/opt", "/etc/chromium", "/usr/lib/mozilla", "/usr/lib64/mozilla"}) {
      if (std::filesystem::is_directory(d)) replaced.push_back(std::string(d) + "=" + empty);
    }
    std::vector<std::string> wrap;
    if (root) {
      wrap = {"/usr/bin/unshare", "-m", CTL_PRIVATE_SYSTEM, scratch.path()};
      wrap.insert(wrap.end(), replaced.begin(), replaced.end());
      wrap.push_back("--");
    } else {
      wrap = privateSystem(scratch.path(), replaced);
      const std::vector<std::string> user = asUnprivileged();
      wrap.insert(wrap.end(), user.begin(), user.end());
    }
    wrap.push_back(CTL_PATH);
    o.args.insert(o.args.begin(), wrap.begin() + 1, wrap.end());
    o.program = wrap[0];
  }
  return runEngine(o);
}

// A script standing in for the engine, executable.
inline std::string writeScript(const TempDir& dir, const std::string& name,
                               const std::string& body) {
  std::string path = dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace engine::test
