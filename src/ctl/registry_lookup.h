// SPDX-License-Identifier: MIT
// Where each Windows browser looks a native messaging host up in the
// registry, in its own order (pure). Each key's default value names the
// manifest file. The order, from the browsers' documentation:
//  - every browser reads the current user's key before the machine's
//    (HKEY_CURRENT_USER\SOFTWARE is the same in the 32-bit and the 64-bit
//    view, so it is read once);
//  - of the machine's, the 32-bit view (SOFTWARE\WOW6432Node) comes before
//    the 64-bit one (Chrome and Chromium: developer.chrome.com, "Native
//    messaging host location"; Firefox 64 and later: MDN, "Native
//    manifests"; Edge: learn.microsoft.com, "Native messaging");
//  - Edge reads its own key, then Chromium's, then Chrome's, in each root
//    and view in turn, and stops at the first key it finds (Microsoft Learn,
//    "Native messaging", the search order for the registry locations).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser_table.h"

namespace engine::ctl {

// One place a browser looks: a root, a view and the key below the root.
struct RegistryLocation {
  bool machine = false;  // HKEY_LOCAL_MACHINE (else HKEY_CURRENT_USER)
  bool view32 = false;   // the machine's 32-bit view (SOFTWARE\WOW6432Node)
  std::string key;       // below the root, the host's name included
};

// A Windows browser: its row (for the shared reports; it has no folders)
// and the registry data.
struct RegistryBrowser {
  BrowserRow row;
  std::string_view ownKey;  // the key register writes, without the host's name
  // The browsers whose keys it also reads, after its own, in order (ids).
  std::span<const std::string_view> fallbacks;
  // How doctor tells it is installed: its program's "App Paths" entry
  // (SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\EXE, the user's
  // first) names an existing file, whose path holds installMark ("" for any).
  std::string_view exe;
  std::string_view installMark;
};

// The four browsers, in the order doctor reports them.
std::span<const RegistryBrowser> registryBrowsers();
const RegistryBrowser* findRegistryBrowser(std::string_view id);
// The entry whose row is row, or nullptr.
const RegistryBrowser* registryBrowserOf(const BrowserRow& row);

// Every location browser looks in for host, in its order.
std::vector<RegistryLocation> lookupOrder(const RegistryBrowser& browser, std::string_view host);

// The location's full name as the registry editor shows it:
// "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Mozilla\NativeMessagingHosts\HOST".
std::string locationName(const RegistryLocation& location);

// The ids of the browsers whose own key is key (without the host's name).
std::vector<std::string_view> browsersOwningKey(std::string_view key);

}  // namespace engine::ctl
