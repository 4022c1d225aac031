// SPDX-License-Identifier: MIT
#include "ctl/register_files.h"

#include <algorithm>
#include <string_view>

#include "build_info.h"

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

}  // namespace engine::ctl
