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

// text as it may reach a terminal, when it holds bytes from files, manifests,
// registry values or a child: each control character but the line feed and
// the tab (a carriage return only when a line feed follows it), 0x7F and
// each byte that is not part of valid UTF-8 become \x and two hex digits, a
// C1 control character (U+0080 to U+009F) \u and four; everything else,
// backslashes included, stays as it is. With keepColours, a whole colour
// sequence (ESC '[', digits and ';', 'm'), which can only colour the text
// after it, stays too. Hex digits are lower case.
std::string escapeControls(std::string_view text, bool keepColours = false);

}  // namespace engine
