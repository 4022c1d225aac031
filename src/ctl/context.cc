// SPDX-License-Identifier: MIT
#include "ctl/context.h"

#include "ctl/privileged_io.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/path.h"
#include "os/process.h"

namespace engine::ctl {

std::vector<std::string> scopeFolders(const Context& ctx, const BrowserRow& row, bool system) {
  std::vector<std::string> out;
  if (!system) {
    out.push_back(expandHome(row.userFolder, ctx.home));
    return out;
  }
  if (!row.systemFolder.empty()) out.emplace_back(row.systemFolder);
  os::FileInfo info;
  if (!row.extraSystemFolder.empty() &&
      os::fileInfo(std::string(row.extraSystemFolder), true, &info).ok()) {
    out.emplace_back(row.extraSystemFolder);
  }
  return out;
}

bool hasSign(const Context& ctx, std::string_view signs) {
  size_t start = 0;
  while (start < signs.size()) {
    size_t end = signs.find(' ', start);
    if (end == std::string_view::npos) end = signs.size();
    const std::string sign(signs.substr(start, end - start));
    start = end + 1;
    if (sign.empty()) continue;
    if (sign[0] == '/' || sign[0] == '~') {
      os::FileInfo info;
      if (os::fileInfo(expandHome(sign, ctx.home), true, &info).ok()) return true;
    } else {
      std::string found;
      if (findOnPath(ctx, sign, &found).ok()) return true;
    }
  }
  return false;
}

std::string registerCommand(const BrowserRow& row, bool system) {
  std::string cmd = "vaultquillctl register --browser " + std::string(row.id);
  if (system) cmd += " --system";
  return cmd;
}

}  // namespace engine::ctl
