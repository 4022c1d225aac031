// SPDX-License-Identifier: MIT
#include "quote.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(QuoteTextTest, Cases) {
  struct Case {
    std::string_view in, want;
  };
  static constexpr Case kCases[] = {
      {"", R"("")"},
      {"yes", R"("yes")"},
      {"a b", R"("a b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"\xff", R"("\xff")"},                      // invalid byte: the byte itself
      {"\xe2\x82", R"("\xe2\x82")"},              // truncated sequence: byte by byte
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // encoded surrogate is invalid
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},         // printable non-ASCII unchanged
      {"\xe2\x82\xac \xf0\x9f\x94\x91", "\"\xe2\x82\xac \xf0\x9f\x94\x91\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},       // U+FFFD itself is printable
      {"\xc2\x85", R"("\u0085")"},                // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                // no-break space
      {"\xc2\xad", R"("\u00ad")"},                // soft hyphen (format)
      {"\xe2\x80\x8b", R"("\u200b")"},            // zero-width space
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xe3\x80\x80", R"("\u3000")"},            // ideographic space
      {"\xef\xbb\xbf", R"("\ufeff")"},            // byte-order mark
      {"\xee\x80\x80", R"("\ue000")"},            // private use
      {"\xef\xbf\xbe", R"("\ufffe")"},            // noncharacter
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},    // language tag
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},    // supplementary private use
      {"\xf3\xa0\x84\x80", "\"\xf3\xa0\x84\x80\""},  // variation selector 17: a mark
  };
  for (const Case& c : kCases) EXPECT_EQ(quoteText(c.in), c.want) << c.in;
}

TEST(IsPrintableTest, RangeEdges) {
  struct Case {
    char32_t cp;
    bool want;
  };
  static constexpr Case kCases[] = {
      {0x1F, false}, {0x20, true},     {0x7E, true},      {0x7F, false},   {0xA0, false},
      {0xA1, true},  {0x1FFF, true},   {0x2000, false},   {0x200F, false}, {0x2010, true},
      {0xD7FF, true}, {0xF8FF, false}, {0xF900, true},    {0xFFFC, true},  {0x10000, true},
      {0x323AF, true}, {0x323B0, false}, {0xE0100, true}, {0xE01EF, true}, {0xE01F0, false},
      {0x10FFFF, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(isPrintable(c.cp), c.want) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(EscapeControlsTest, OnlyWhatCouldActOnATerminalIsEscaped) {
  struct Case {
    std::string in;
    bool keepColours;
    std::string want;
  };
  const Case kCases[] = {
      {"\x1b]0;title\x07\x1b[2J", false, "\\x1b]0;title\\x07\\x1b[2J"},
      {"\x1b]0;title\x07\x1b[2J", true, "\\x1b]0;title\\x07\\x1b[2J"},
      {"\x1b[31mred\x1b[0m", true, "\x1b[31mred\x1b[0m"},
      {"\x1b[31mred\x1b[0m", false, "\\x1b[31mred\\x1b[0m"},
      {"\x1b[1;31", true, "\\x1b[1;31"},  // cut short: no colour
      {"a\r\nb\rc\td\n", false, "a\r\nb\\x0dc\td\n"},
      {"\x7f\x9b", false, "\\x7f\\x9b"},            // DEL, a lone byte of no character
      {"\xc2\x9b[2J", false, "\\u009b[2J"},          // the C1 control sequence introducer
      {"C:\\Users\\\xc3\xa9t\xc3\xa9", false, "C:\\Users\\\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(escapeControls(c.in, c.keepColours), c.want) << quoteText(c.in);
  }
}

}  // namespace
}  // namespace engine
