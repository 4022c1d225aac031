// SPDX-License-Identifier: MIT
// The reader's strings: plain runs, escapes, and bytes that are not UTF-8.
#include <cstring>

#include "json_reader.h"
#include "utf8.h"
#include "wipe.h"

namespace engine::json {

void AppendOut::bytes(const char* p, size_t n, size_t /*consumed*/) const {
  if (to) {
    makeRoomWiping(to, n);
    to->append(p, n);
  }
}

void AppendOut::codePoint(char32_t cp, size_t /*consumed*/) const {
  if (to) {
    makeRoomWiping(to, 4);
    utf8::append(to, cp);
  }
}

void FrontOut::bytes(const char* p, size_t n, size_t consumed) {
  if (!spilled && length + n <= consumed) {
    if (base + length != p) std::memmove(base + length, p, n);
    length += n;
    return;
  }
  if (!spilled) {
    spill.assign(base, length);
    spilled = true;
  }
  makeRoomWiping(&spill, n);
  spill.append(p, n);
}

void FrontOut::codePoint(char32_t cp, size_t consumed) {
  std::string encoded;  // at most four bytes: no allocation
  utf8::append(&encoded, cp);
  bytes(encoded.data(), encoded.size(), consumed);
  wipe(&encoded);
}

template <typename Out>
bool Reader::readStringTo(Out& out) {
  ++pos_;  // the opening quote
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    const auto b = static_cast<unsigned char>(c);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (b < 0x20) return invalid("in string literal");
    if (c == '\\') {
      if (!readEscape(out)) return false;
      continue;
    }
    if (b < 0x80) {
      // A run of plain characters is passed on in one piece.
      const size_t end = plainRunEnd(text_, pos_ + 1);
      out.bytes(text_.data() + pos_, end - pos_, end);
      pos_ = end;
      continue;
    }
    char32_t cp;
    const size_t n = utf8::decode(text_, pos_, &cp);
    if (n == 1) {
      out.codePoint(utf8::kReplacement, pos_ + 1);  // one per offending byte
    } else {
      out.bytes(text_.data() + pos_, n, pos_ + n);
    }
    pos_ += n;
  }
  return failEnd();
}

template bool Reader::readStringTo<AppendOut>(AppendOut& out);
template bool Reader::readStringTo<FrontOut>(FrontOut& out);

template <typename Out>
bool Reader::readEscape(Out& out) {
  ++pos_;  // the backslash
  if (atEnd()) return failEnd();
  const char e = text_[pos_];
  char plain = 0;
  switch (e) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return invalid("in string escape code");
  }
  ++pos_;
  if (e != 'u') {
    out.bytes(&plain, 1, pos_);
    return true;
  }
  char32_t unit;
  if (!readHex4(&unit)) return false;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate pairs only with a low one in the escape right after it.
    if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
      const size_t save = pos_;
      pos_ += 2;
      char32_t low;
      if (!readHex4(&low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.codePoint(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), pos_);
        return true;
      }
      pos_ = save;  // that escape is read again on its own
    }
    unit = utf8::kReplacement;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    unit = utf8::kReplacement;  // a low surrogate alone
  }
  out.codePoint(unit, pos_);
  return true;
}

bool Reader::readHex4(char32_t* unit) {
  *unit = 0;
  for (int k = 0; k < 4; ++k) {
    if (atEnd()) return failEnd();
    const int v = hexValue(text_[pos_]);
    if (v < 0) {
      return invalid("in \\u hexadecimal character escape");
    }
    *unit = (*unit << 4) | static_cast<char32_t>(v);
    ++pos_;
  }
  return true;
}

}  // namespace engine::json
