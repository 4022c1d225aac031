// SPDX-License-Identifier: MIT
// The extension ids a manifest allows, read back from its text (pure): what
// a rewrite of the manifest must keep or name when it drops them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "browser_table.h"

namespace engine {

// The ids the manifest text of a browser of kind allows, in the form -c and
// -m take them (a Chrome origin as its 32 letters), in order, each once.
// From its list ("allowed_origins" or "allowed_extensions") when the text is
// a JSON object holding one; otherwise every quoted text of an id's shape
// found in it, so that a manifest damaged by hand still yields its ids.
std::vector<std::string> manifestIds(std::string_view text, BrowserKind kind);

// The ids of before that after does not hold, in before's order.
std::vector<std::string> droppedIds(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after);

}  // namespace engine
