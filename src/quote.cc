// SPDX-License-Identifier: MIT
#include "quote.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "utf8.h"

namespace engine {
namespace {

struct Range {
  char32_t first;
  // cppcheck-suppress unusedStructMember ; read through the iterator in isPrintable
  char32_t last;
};

// Characters that are not printable, as sorted, non-overlapping ranges
// (Unicode 15.0). Exact for the general categories Cc, Cf, Cs, Co, Zs, Zl and
// Zp; of the unassigned code points (Cn) it holds the noncharacters and the
// large unassigned areas (the rest of plane 3 up to plane 14, and planes 14-16
// outside the tags and variation selectors). Scattered unassigned points
// inside assigned blocks count as printable: a full table would be several
// hundred ranges that change with every Unicode version, for no gain in a
// diagnostic line.
constexpr Range kNotPrintable[] = {
    {0x0000, 0x001F},    // C0 controls
    {0x007F, 0x00A0},    // delete, C1 controls, no-break space
    {0x00AD, 0x00AD},    // soft hyphen
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound/piastre mark above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x1680, 0x1680},    // Ogham space mark
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x2000, 0x200F},    // spaces, zero-width characters, direction marks
    {0x2028, 0x202F},    // line/paragraph separators, embeddings, narrow no-break space
    {0x205F, 0x206F},    // medium space, invisible operators, isolates
    {0x3000, 0x3000},    // ideographic space
    {0xD800, 0xF8FF},    // surrogates, private use
    {0xFDD0, 0xFDEF},    // noncharacters
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte-order mark)
    {0xFFF0, 0xFFFB},    // unassigned, interlinear annotation
    {0xFFFE, 0xFFFF},    // noncharacters
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0x1FFFE, 0x1FFFF},  // noncharacters
    {0x2FA20, 0x2FFFF},  // unassigned end of plane 2
    {0x323B0, 0xE00FF},  // unassigned planes 3-13, language tags
    {0xE01F0, 0x10FFFF}, // unassigned, private-use planes 15-16
};

}  // namespace

bool isPrintable(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return true;
  const auto* it = std::upper_bound(std::begin(kNotPrintable), std::end(kNotPrintable), cp,
                             [](char32_t c, const Range& r) { return c < r.first; });
  if (it == std::begin(kNotPrintable)) return true;
  --it;
  return cp > it->last;
}

namespace {

// The length of the colour sequence at text[i] (ESC already seen), 0 when
// there is none.
size_t colourSequence(std::string_view text, size_t i) {
  if (i + 1 >= text.size() || text[i + 1] != '[') return 0;
  for (size_t j = i + 2; j < text.size(); ++j) {
    const char c = text[j];
    if (c == 'm') return j - i + 1;
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

}  // namespace

std::string escapeControls(std::string_view text, bool keepColours) {
  std::string out;
  out.reserve(text.size());
  char hex[16];
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7f) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b == '\n' || b == '\t' || (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b == 0x1b && keepColours) {
      if (const size_t n = colourSequence(text, i); n > 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    if (b < 0x80) {
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(b));
      out += hex;
      ++i;
      continue;
    }
    char32_t cp;
    const size_t n = utf8::decode(text, i, &cp);
    if (cp == utf8::kReplacement && n == 1) {
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(b));
      out += hex;
    } else if (cp >= 0x80 && cp <= 0x9f) {
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
      out += hex;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  char hex[16];
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t n = utf8::decode(s, i, &cp);
    if (cp == utf8::kReplacement && n == 1) {
      // Not valid UTF-8: the byte itself.
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += hex;
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(s.substr(i, n));
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(cp));
          } else if (cp < 0x10000) {
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
          } else {
            std::snprintf(hex, sizeof hex, "\\U%08x", static_cast<unsigned>(cp));
          }
          out += hex;
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace engine
