// SPDX-License-Identifier: MIT
// Extension ids as the browsers accept them, checked the same way wherever
// vaultquillctl takes one (-c, -m, doctor --extension) or reads one from a
// manifest (pure).
#pragma once

#include <string>
#include <string_view>

#include "browser_table.h"
#include "status.h"

namespace engine::ctl {

// Checks text as a Chrome extension id: 32 letters from a to p, or its
// origin chrome-extension://ID/. On success *id holds the 32 letters; on
// failure the text says why, e.g. "'abc' has 3 letters; a Chrome extension
// id has 32, each from a to p".
Status checkChromeId(std::string_view text, std::string* id);

// Checks text as a Firefox extension id: an e-mail-like id (letters, digits,
// '-', '.', '_' around one '@', something after it) or a GUID in braces.
Status checkFirefoxId(std::string_view text);

// An extension named on the command line, with the kind of browser it
// belongs to and its id (a Chrome origin reduced to its 32 letters).
struct ExtensionId {
  BrowserKind kind = BrowserKind::kChrome;
  std::string id;
};

// Reads text as a Chrome id or origin, else as a Firefox id. On failure the
// text gives the reason of the form it resembles most.
Status parseExtensionId(std::string_view text, ExtensionId* out);

// "chrome-extension://ID/".
std::string chromeOrigin(std::string_view id);

}  // namespace engine::ctl
