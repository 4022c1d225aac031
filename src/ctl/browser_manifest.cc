// SPDX-License-Identifier: MIT
#include "ctl/browser_manifest.h"

#include "json.h"

namespace engine::ctl {

std::string enginePathIn(const std::string& manifestText) {
  std::vector<json::Member> members;
  if (!json::decodeMembers(manifestText, &members).ok()) return "";
  // A browser's parser keeps the last of duplicate keys.
  const json::Member* path = nullptr;
  for (const json::Member& m : members) {
    if (m.key == "path") path = &m;
  }
  return path != nullptr && path->kind == json::Member::Kind::kString ? path->text : "";
}

}  // namespace engine::ctl
