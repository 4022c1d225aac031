// SPDX-License-Identifier: MIT
// UTF-8 decoding shared by the JSON writer, the JSON reader and the logger.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at s[i]. Returns its length (1-4) and the code point in
// *cp; an invalid byte gives length 1 and *cp = kReplacement (one U+FFFD per
// offending byte: overlong forms, surrogates and values past U+10FFFF are
// invalid too).
size_t decode(std::string_view s, size_t i, char32_t* cp);

// Appends the UTF-8 encoding of cp.
void append(std::string* out, char32_t cp);

// Returns s with each invalid byte replaced by U+FFFD.
std::string sanitize(std::string_view s);

}  // namespace engine::utf8
