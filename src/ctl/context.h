// SPDX-License-Identifier: MIT
// What every vaultquillctl command knows about where it runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "browser_table.h"
#include "os/user_id.h"

namespace engine::ctl {

struct Context {
  ManifestLayout layout = ManifestLayout::kLinux;  // the build's folder table
  std::string home;      // $HOME, "" when unset
  os::UserId uid = 0;    // real user id (Windows: 0 elevated, 1 not)
  std::string selfPath;  // this executable, absolute ("" if unknown)
  std::string cwd;       // working folder at start-up
  std::string pathVar;   // $PATH
  bool hasPath = false;  // PATH is set
  // Text for standard output or standard error goes without colour codes
  // and blank lines: the stream is not a terminal, or NO_COLOR is set.
  bool plainOut = false;
  bool plainErr = false;
};

// The manifest folders of row in a scope, with "~" expanded: the system scope
// gives the main folder and, where it exists, the extra one.
std::vector<std::string> scopeFolders(const Context& ctx, const BrowserRow& row, bool system);

// The engine installed beside this executable ("" when unknown).
std::string engineBeside(const Context& ctx);

// The absolute, cleaned form of a path given on the command line.
std::string absolutePath(const Context& ctx, const std::string& path);

// True when one of the blank-separated signs is there: a program name found
// on PATH, or a path ("~" standing for HOME) that exists.
bool hasSign(const Context& ctx, std::string_view signs);

// True when the browser of row, or its Snap, is installed here.
bool browserInstalled(const Context& ctx, const BrowserRow& row);

// The command that registers the engine for row in a scope.
std::string registerCommand(const BrowserRow& row, bool system);

}  // namespace engine::ctl
