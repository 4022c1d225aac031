// SPDX-License-Identifier: MIT
// Where vaultquillctl runs, on Linux and macOS: "/" paths, and a browser is
// installed when its program is on PATH or its folder exists.
#include "ctl/context.h"
#include "os/path.h"

namespace engine::ctl {

std::string engineBeside(const Context& ctx) {
  const size_t slash = ctx.selfPath.rfind('/');
  if (slash == std::string::npos) return "";
  return ctx.selfPath.substr(0, slash + 1) + "vaultquill-engine";
}

std::string absolutePath(const Context& ctx, const std::string& path) {
  if (!path.empty() && path[0] == '/') return os::cleanPath(path);
  return os::cleanPath(ctx.cwd + "/" + path);
}

bool browserInstalled(const Context& ctx, const BrowserRow& row) {
  return hasSign(ctx, row.installedSigns) || hasSign(ctx, row.snapSigns);
}

}  // namespace engine::ctl
