// SPDX-License-Identifier: MIT
// Finding a run of bytes in a long text, faster than looking at each place
// its first byte occurs.
#pragma once

#include <string_view>

namespace engine {

// True when part occurs in text, byte for byte (an empty part always does).
bool containsBytes(std::string_view text, std::string_view part);

}  // namespace engine
