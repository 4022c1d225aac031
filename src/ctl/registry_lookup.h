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

// Every location browser looks in for host, in its order.
// browser is a row of the Windows layout (browser_table.h).
std::vector<RegistryLocation> lookupOrder(const BrowserRow& browser, std::string_view host);

// The location's full name as the registry editor shows it:
// "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Mozilla\NativeMessagingHosts\HOST".
std::string locationName(const RegistryLocation& location);

// The ids of the Windows browsers whose own key is key (without the host's
// name).
std::vector<std::string_view> browsersOwningKey(std::string_view key);

// How the help names the browsers, from the table's Windows rows: those
// with a key of their own that read the Chrome form ("Google Chrome,
// Chromium and Microsoft Edge"), and, for each browser that also reads
// others' keys, a sentence saying so ("Microsoft Edge reads Chromium's and
// Google Chrome's keys after its own.").
std::string chromeFormOwners();
std::string fallbackSentences();

}  // namespace engine::ctl
