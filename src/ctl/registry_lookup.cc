// SPDX-License-Identifier: MIT
#include "ctl/registry_lookup.h"

namespace engine::ctl {
namespace {

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::vector<RegistryLocation> lookupOrder(const BrowserRow& browser, std::string_view host) {
  std::vector<std::string_view> keys = {browser.ownKey};
  for (std::string_view id : browser.fallbacks) {
    if (const BrowserRow* other = findBrowser(ManifestLayout::kWindows, id)) {
      keys.push_back(other->ownKey);
    }
  }
  std::vector<RegistryLocation> order;
  // The user's root, then the machine's 32-bit view, then its 64-bit view.
  const struct {
    bool machine;
    bool view32;
  } places[] = {{false, false}, {true, true}, {true, false}};
  for (const auto& place : places) {
    for (std::string_view key : keys) {
      order.push_back({place.machine, place.view32, std::string(key) + "\\" + std::string(host)});
    }
  }
  return order;
}

std::string locationName(const RegistryLocation& location) {
  std::string key = location.key;
  // The keys begin with "Software\"; the 32-bit view of the machine's is
  // kept below SOFTWARE\WOW6432Node.
  constexpr std::string_view kSoftware = "Software\\";
  if (key.rfind(kSoftware, 0) == 0) key = "SOFTWARE\\" + key.substr(kSoftware.size());
  if (location.machine && location.view32 && key.rfind("SOFTWARE\\", 0) == 0) {
    key.insert(9, "WOW6432Node\\");
  }
  return (location.machine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") + key;
}

std::vector<std::string_view> browsersOwningKey(std::string_view key) {
  std::vector<std::string_view> ids;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (b.ownKey == key) ids.push_back(b.id);
  }
  return ids;
}

std::string chromeFormOwners() {
  std::vector<std::string> labels;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (b.kind == BrowserKind::kChrome && browsersOwningKey(b.ownKey).front() == b.id) {
      labels.emplace_back(b.label);
    }
  }
  return listed(labels);
}

std::string fallbackSentences() {
  std::string out;
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (b.fallbacks.empty()) continue;
    std::vector<std::string> others;
    for (std::string_view id : b.fallbacks) {
      if (const BrowserRow* other = findBrowser(ManifestLayout::kWindows, id)) {
        others.emplace_back(other->label).append("'s");
      }
    }
    if (!out.empty()) out.push_back(' ');
    out.append(b.label).append(" reads ").append(listed(others)).append(" keys after its own.");
  }
  return out;
}

}  // namespace engine::ctl
