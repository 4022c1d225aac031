// SPDX-License-Identifier: MIT
// The byte-level pieces of the JSON reader: white space, digits, hexadecimal
// digits, and the runs of a string literal's bytes that stand for themselves.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine::json {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit (either case), or -1.
int hexValue(char c);

// The end of the run of plain bytes from pos on: the ASCII characters from
// 0x20 on except the quote and the backslash, which stand for themselves
// inside a string literal. A long text (a key) goes by in blocks of bytes,
// checked together, while none of them ends the run.
size_t plainRunEnd(std::string_view text, size_t pos);

}  // namespace engine::json
