// SPDX-License-Identifier: MIT
// The reader under json.h's decoders: it walks a text one value at a time,
// checking its syntax strictly, and hands on the decoded strings. It never
// recurses: nested values are walked with an explicit stack, so a deeply
// nested member is only a matter of memory (one bit per level), never of the
// call stack. Used by the json*.cc files only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json_scan.h"
#include "status.h"

namespace engine::json {

// Where a string's decoded bytes go. Each piece comes with how far the text
// has been read once it is taken (consumed): FrontOut needs it.
//
// AppendOut appends them to a std::string, or drops them (null: a syntax
// check). The string grows only through makeRoomWiping: the text may be a
// secret, and no buffer it outgrew is released holding a part of it.
struct AppendOut {
  std::string* to;
  void bytes(const char* p, size_t n, size_t consumed) const;
  void codePoint(char32_t cp, size_t consumed) const;
};

// FrontOut writes them over the text itself, from its first byte, behind the
// reading: a decoded string is almost never longer than its JSON form, so the
// bytes written never reach those still to be read. Only where it would (a
// run of invalid bytes, each becoming three, right at the front) does the
// value go on in spill, a copy.
struct FrontOut {
  explicit FrontOut(char* front) : base(front) {}
  char* base;
  size_t length = 0;  // bytes written at base
  bool spilled = false;
  std::string spill;  // the whole value, once spilled

  void bytes(const char* p, size_t n, size_t consumed);
  void codePoint(char32_t cp, size_t consumed);
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool failed() const { return error_.has_value(); }
  Status status() const { return error_ ? Status::failure(*error_) : Status(); }

  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  size_t position() const { return pos_; }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // After the value: only white space may follow.
  void expectEnd() {
    skipSpace();
    if (!atEnd()) invalid("after top-level value");
  }

  // Reads a string starting at its opening quote. Escapes are resolved and
  // each byte that is not valid UTF-8 becomes U+FFFD; out may be null to
  // only check the syntax.
  bool readString(std::string* out) {
    AppendOut to{out};
    return readStringTo(to);
  }
  // The same, with the decoded bytes going to out (AppendOut or FrontOut).
  template <typename Out>
  bool readStringTo(Out& out);

  // Checks one value of any kind and moves past it.
  bool skipValue();

  // Reads `"key" :` with the white space around it; the key decoded into key
  // (may be null).
  bool readKeyAndColon(std::string* key);

  // The members of the object whose "{" was just read, up to and including
  // its "}": for each, the key is read, then value(key) is called with the
  // reader at the value's first character, and must read the whole value.
  // False at the first syntax error, or when value returns false.
  template <typename ValueFn>
  bool readMembers(ValueFn&& value) {
    skipSpace();
    if (atEnd()) return failEnd();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      std::string key;
      if (!readKeyAndColon(&key)) return false;
      skipSpace();
      if (atEnd()) return failEnd();
      if (!value(std::move(key))) return false;
      skipSpace();
      if (atEnd()) return failEnd();
      const char d = peek();
      if (d != ',' && d != '}') return invalid("after object key:value pair");
      ++pos_;
      if (d == '}') return true;
    }
  }

  bool failEnd() { return fail("unexpected end of JSON input"); }
  // The character at the current position is wrong. The text names its
  // offset, never the character: it may be part of a secret.
  bool invalid(std::string_view where);
  bool fail(std::string text);

 private:
  template <typename Out>
  bool readEscape(Out& out);
  bool readHex4(char32_t* unit);
  bool skipScalar();
  bool readLiteral(std::string_view word);
  bool skipNumber();
  bool skipDigits();

  std::string_view text_;
  size_t pos_ = 0;
  std::optional<std::string> error_;
};

}  // namespace engine::json
