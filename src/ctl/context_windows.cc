// SPDX-License-Identifier: MIT
// Where vaultquillctl runs, on Windows: "C:\" paths (either slash given,
// backslashes written), the engine beside it is vaultquill-engine.exe, and
// a browser is installed when its program's "App Paths" entry names a file
// that exists.
#include <vector>

#include "ctl/context.h"
#include "ctl/registry_lookup.h"
#include "os/file_info.h"
#include "os/host_registry.h"
#include "os/path.h"

namespace engine::ctl {
namespace {

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// path with backslashes, "." parts dropped and each ".." taking the part
// before it (never the root: "C:\" or "\\host\share").
std::string cleanWindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  std::string root;
  size_t i = 0;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    root = path.substr(0, 3);
    i = 3;
  } else if (path.rfind("\\\\", 0) == 0) {
    const size_t host = path.find('\\', 2);
    const size_t share = host == std::string::npos ? std::string::npos : path.find('\\', host + 1);
    root = share == std::string::npos ? path : path.substr(0, share + 1);
    i = root.size();
  }
  std::vector<std::string> parts;
  while (i < path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) out += (k > 0 ? "\\" : "") + parts[k];
  return out;
}

}  // namespace

std::string engineBeside(const Context& ctx) {
  const size_t slash = ctx.selfPath.find_last_of("\\/");
  if (slash == std::string::npos) return "";
  return ctx.selfPath.substr(0, slash + 1) + "vaultquill-engine.exe";
}

std::string absolutePath(const Context& ctx, const std::string& path) {
  if (os::isAbsolutePath(path)) return cleanWindowsPath(path);
  return cleanWindowsPath(ctx.cwd + "\\" + path);
}

bool browserInstalled(const Context&, const BrowserRow& row) {
  const BrowserRow* browser = row.layout == ManifestLayout::kWindows ? &row : nullptr;
  if (browser == nullptr) return false;
  const std::string key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + std::string(browser->exe);
  // The user's entry, then the machine's in either view.
  const struct {
    bool machine;
    bool view32;
  } places[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& place : places) {
    std::string exe;
    if (!os::readHostKey(place.machine, place.view32, key, &exe).ok()) continue;
    if (exe.size() >= 2 && exe.front() == '"' && exe.back() == '"') exe = exe.substr(1, exe.size() - 2);
    if (!browser->installMark.empty() &&
        lower(exe).find(lower(std::string(browser->installMark))) == std::string::npos) {
      continue;
    }
    os::FileInfo info;
    if (os::fileInfo(exe, true, &info).ok() && info.type == os::FileType::kRegular) return true;
  }
  return false;
}

}  // namespace engine::ctl
