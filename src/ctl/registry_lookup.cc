// SPDX-License-Identifier: MIT
#include "ctl/registry_lookup.h"

#include "manifest.h"

namespace engine::ctl {
namespace {

using K = BrowserKind;

constexpr std::string_view kEdgeFallbacks[] = {"chromium", "google-chrome"};

// The keys are those of the engine's own -i (manifest.h: kRegistryHosts).
const RegistryBrowser kBrowsers[] = {
    {{ManifestLayout::kWindows, "google-chrome", "Google Chrome", K::kChrome, Sandbox::kNone, "", "",
      "", "chrome.exe", "", false},
     kRegistryHosts[1].key, {}, "chrome.exe",
     "\\Google\\Chrome\\"},
    {{ManifestLayout::kWindows, "chromium", "Chromium", K::kChrome, Sandbox::kNone, "", "", "",
      "chrome.exe", "", false},
     kRegistryHosts[2].key, {}, "chrome.exe",
     "\\Chromium\\"},
    {{ManifestLayout::kWindows, "microsoft-edge", "Microsoft Edge", K::kChrome, Sandbox::kNone, "",
      "", "", "msedge.exe", "", false},
     kRegistryHosts[3].key, kEdgeFallbacks, "msedge.exe", ""},
    {{ManifestLayout::kWindows, "firefox", "Firefox", K::kFirefox, Sandbox::kNone, "", "", "",
      "firefox.exe", "", false},
     kRegistryHosts[0].key, {}, "firefox.exe", ""},
};

}  // namespace

std::span<const RegistryBrowser> registryBrowsers() { return kBrowsers; }

const RegistryBrowser* findRegistryBrowser(std::string_view id) {
  for (const RegistryBrowser& b : kBrowsers) {
    if (b.row.id == id) return &b;
  }
  return nullptr;
}

const RegistryBrowser* registryBrowserOf(const BrowserRow& row) {
  for (const RegistryBrowser& b : kBrowsers) {
    if (&b.row == &row) return &b;
  }
  return nullptr;
}

std::vector<RegistryLocation> lookupOrder(const RegistryBrowser& browser, std::string_view host) {
  std::vector<std::string_view> keys = {browser.ownKey};
  for (std::string_view id : browser.fallbacks) {
    if (const RegistryBrowser* other = findRegistryBrowser(id)) keys.push_back(other->ownKey);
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
  for (const RegistryBrowser& b : kBrowsers) {
    if (b.ownKey == key) ids.push_back(b.row.id);
  }
  return ids;
}

}  // namespace engine::ctl
