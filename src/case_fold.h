// SPDX-License-Identifier: MIT
// Unicode simple case folding, used to match JSON keys without regard to
// letter case.
#pragma once

#include <string_view>

namespace engine::unicode {

// The simple case folding of cp (cp itself when it has none): 'A' -> 'a',
// U+017F (long s) -> 's', U+212A (Kelvin sign) -> 'k'.
char32_t simpleFold(char32_t cp);

// True when a and b, read as UTF-8, hold the same characters under simple
// case folding. Each byte that is not valid UTF-8 counts as U+FFFD.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace engine::unicode
