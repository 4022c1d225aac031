// SPDX-License-Identifier: MIT
#include "ctl/register_files.h"

#include <algorithm>
#include <string_view>

#include "build_info.h"
#include "logger.h"
#include "os/file_info.h"
#include "os/fs.h"

namespace engine::ctl {

Files filesFor(const CtlArgs& args, BrowserKind kind, const std::vector<std::string>& kept) {
  Files files{std::string(build_info::kHostIdentifier), {}, {}};
  for (std::string_view id : build_info::kMozAllow) files.mozAllow.emplace_back(id);
  for (std::string_view id : build_info::kChrAllow) files.chrAllow.emplace_back(id);
  const auto addOnce = [](std::vector<std::string>* list, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      if (std::find(list->begin(), list->end(), id) == list->end()) list->push_back(id);
    }
  };
  addOnce(kind == BrowserKind::kChrome ? &files.chrAllow : &files.mozAllow, kept);
  addOnce(&files.mozAllow, args.firefoxIds);
  addOnce(&files.chrAllow, args.chromeIds);
  return files;
}

std::string manifestTextFor(BrowserKind kind, const Files& files, const std::string& engine) {
  return kind == BrowserKind::kChrome ? toJson(chromeManifest(files, engine))
                                      : toJson(mozillaManifest(files, engine));
}

bool checkEngine(const std::string& path, bool system, os::UserId owner, std::string* err) {
  os::FileInfo info;
  if (Status s = os::fileInfo(path, true, &info); !s.ok()) {
    *err += "vaultquillctl: cannot register " + path + ": " + s.text() + "\n";
    return false;
  }
  if (info.type != os::FileType::kRegular || !os::mayExecute(path)) {
    *err += "vaultquillctl: cannot register " + path + ": not an executable file\n";
    return false;
  }
  if (system) {
    if (Status s = checkExecutable(path, 0); !s.ok()) {
      *err += "vaultquillctl: refusing to register " + path +
              " system-wide: every user's browser would run it, but " + s.text() + "\n";
      return false;
    }
  } else if (Status s = checkExecutable(path, owner); !s.ok()) {
    logger::warn("Other users could replace the registered executable", &s);
  }
  return true;
}

}  // namespace engine::ctl
