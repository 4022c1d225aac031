// SPDX-License-Identifier: MIT
// Double-quoted text with backslash escapes, as the option messages (%q) and
// the log-line field values show it.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// True for a character that is shown as it is inside a quoted text: letters,
// marks, numbers, punctuation, symbols and the ASCII space. False for control
// and format characters, separators other than the ASCII space, surrogates,
// private-use characters, noncharacters and the large unassigned areas (see
// quote.cc for the table and where it stops being exact).
bool isPrintable(char32_t cp);

// s in double quotes: \" and \\ for a quote and a backslash; \a \b \f \n \r \t
// \v; \x and two hex digits for the other ASCII control bytes, for 0x7F and
// for each byte that is not part of valid UTF-8; \u and four or \U and eight
// hex digits for any other character that is not printable; every printable
// character (non-ASCII included) unchanged. Hex digits are lower case.
std::string quoteText(std::string_view s);

}  // namespace engine
