// SPDX-License-Identifier: MIT
// What every vaultquillctl command knows about where it runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "browser_table.h"

namespace engine::ctl {

struct Context {
  ManifestLayout layout = ManifestLayout::kLinux;  // the build's folder table
  std::string home;      // $HOME, "" when unset
  uid_t uid = 0;         // real user id
  std::string selfPath;  // this executable, absolute ("" if unknown)
  std::string cwd;       // working folder at start-up
  std::string pathVar;   // $PATH
  bool hasPath = false;  // PATH is set
};

// The manifest folders of row in a scope, with "~" expanded: the system scope
// gives the main folder and, where it exists, the extra one.
std::vector<std::string> scopeFolders(const Context& ctx, const BrowserRow& row, bool system);

// The engine installed beside this executable ("" when unknown).
std::string engineBeside(const Context& ctx);

// The absolute, cleaned form of a path given on the command line.
std::string absolutePath(const Context& ctx, const std::string& path);

// A registered manifest: where it is and the engine path it names.
struct Registered {
  const BrowserRow* row = nullptr;
  std::string manifest;
  std::string enginePath;
};

// The first manifest of this host, in table order (per user before
// system-wide), that names an engine path; of the given kind when one is given.
std::optional<Registered> firstRegistered(const Context& ctx,
                                          std::optional<BrowserKind> kind = std::nullopt);

// The command that registers the engine for row in a scope.
std::string registerCommand(const BrowserRow& row, bool system);

}  // namespace engine::ctl
