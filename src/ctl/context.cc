// SPDX-License-Identifier: MIT
#include "ctl/context.h"

#include "build_info.h"
#include "json.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/fs.h"
#include "os/path.h"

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

std::string engineBeside(const Context& ctx) {
  const size_t slash = ctx.selfPath.rfind('/');
  if (slash == std::string::npos) return "";
  return ctx.selfPath.substr(0, slash + 1) + "vaultquill-engine";
}

std::string absolutePath(const Context& ctx, const std::string& path) {
  if (!path.empty() && path[0] == '/') return os::cleanPath(path);
  return os::cleanPath(ctx.cwd + "/" + path);
}

std::optional<Registered> firstRegistered(const Context& ctx, std::optional<BrowserKind> kind) {
  for (const BrowserRow& row : browserTable()) {
    if (row.layout != ctx.layout || (kind && row.kind != *kind)) continue;
    for (bool system : {false, true}) {
      for (const std::string& folder : scopeFolders(ctx, row, system)) {
        const std::string file = manifestPath(folder, build_info::kHostIdentifier);
        std::string text;
        if (!os::readWholeFile(file, &text).ok()) continue;
        std::vector<json::Member> members;
        if (!json::decodeMembers(text, &members).ok()) continue;
        for (const json::Member& m : members) {
          if (m.key == "path" && m.kind == json::Member::Kind::kString && !m.text.empty()) {
            return Registered{&row, file, m.text};
          }
        }
      }
    }
  }
  return std::nullopt;
}

std::string registerCommand(const BrowserRow& row, bool system) {
  std::string cmd = "vaultquillctl register --browser " + std::string(row.id);
  if (system) cmd += " --system";
  return cmd;
}

}  // namespace engine::ctl
