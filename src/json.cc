// SPDX-License-Identifier: MIT
// The strict JSON reader. It never recurses: nested values are walked with an
// explicit stack, so a deeply nested member is only a matter of memory (one
// bit per level), never of the call stack.
#include "json.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "case_fold.h"
#include "utf8.h"
#include "wipe.h"

namespace engine::json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The ASCII bytes that stand for themselves inside a string literal, as a
// table: a long text (a key) is mostly such bytes.
constexpr auto kPlain = [] {
  std::array<bool, 256> table{};
  for (int b = 0x20; b < 0x80; ++b) table[b] = true;
  table['"'] = table['\\'] = false;
  return table;
}();

bool isPlain(unsigned char b) { return kPlain[b]; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a string's decoded bytes go. Each piece comes with how far the text
// has been read once it is taken (consumed): FrontOut needs it.
//
// AppendOut appends them to a std::string, or drops them (null: a syntax check).
struct AppendOut {
  std::string* to;
  void bytes(const char* p, size_t n, size_t /*consumed*/) const {
    if (to) {
      makeRoomWiping(to, n);
      to->append(p, n);
    }
  }
  void codePoint(char32_t cp, size_t /*consumed*/) const {
    if (to) {
      makeRoomWiping(to, 4);
      utf8::append(to, cp);
    }
  }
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

  void bytes(const char* p, size_t n, size_t consumed) {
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
  void codePoint(char32_t cp, size_t consumed) {
    std::string encoded;  // at most four bytes: no allocation
    utf8::append(&encoded, cp);
    bytes(encoded.data(), encoded.size(), consumed);
    wipe(&encoded);
  }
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
  // only check the syntax. The text may be a secret: out grows only through
  // makeRoomWiping, so no buffer it outgrew is released holding a part of it.
  bool readString(std::string* out) {
    AppendOut to{out};
    return readStringTo(to);
  }

  // The same, with the decoded bytes going to out (AppendOut or FrontOut).
  template <typename Out>
  bool readStringTo(Out& out) {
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
        const size_t end = plainRunEnd(pos_ + 1);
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

  // Checks one value of any kind and moves past it. Nested arrays and objects
  // are tracked on an explicit stack (true: object), not by recursion.
  bool skipValue() {
    std::vector<bool> stack;
    for (;;) {
      // A value is expected here.
      skipSpace();
      if (atEnd()) return failEnd();
      const char c = peek();
      if (c == '{' || c == '[') {
        ++pos_;
        skipSpace();
        if (atEnd()) return failEnd();
        const bool object = c == '{';
        if (peek() == (object ? '}' : ']')) {
          ++pos_;  // empty: the value is complete
        } else {
          stack.push_back(object);
          if (object && !readKeyAndColon(nullptr)) return false;
          continue;
        }
      } else if (!skipScalar()) {
        return false;
      }
      // A value is complete: close containers or go on to the next element.
      for (;;) {
        if (stack.empty()) return true;
        skipSpace();
        if (atEnd()) return failEnd();
        const bool object = stack.back();
        const char d = peek();
        if (d == ',') {
          ++pos_;
          if (object && !readKeyAndColon(nullptr)) return false;
          break;  // the next value
        }
        if (d == (object ? '}' : ']')) {
          ++pos_;
          stack.pop_back();
          continue;
        }
        return invalid(object ? "after object key:value pair" : "after array element");
      }
    }
  }

  // Reads `"key" :` with the white space around it; the key decoded into key
  // (may be null).
  bool readKeyAndColon(std::string* key) {
    skipSpace();
    if (atEnd()) return failEnd();
    if (peek() != '"') {
      return invalid("looking for beginning of object key string");
    }
    if (!readString(key)) return false;
    skipSpace();
    if (atEnd()) return failEnd();
    if (peek() != ':') return invalid("after object key");
    ++pos_;
    return true;
  }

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
  bool invalid(std::string_view where) {
    return fail("invalid character " + std::string(where) + " at offset " +
                std::to_string(pos_));
  }
  bool fail(std::string text) {
    if (!error_) error_ = std::move(text);
    return false;
  }

 private:
  // The end of the run of plain characters from pos on. A long text (a key)
  // is checked eight bytes at a time while none of them ends the run.
  size_t plainRunEnd(size_t pos) const {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    const auto hasZeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (pos + 8 <= text_.size()) {
      uint64_t v;
      std::memcpy(&v, text_.data() + pos, sizeof v);
      // A byte of 0x80 or more, below 0x20, a quote or a backslash.
      const uint64_t stop = (v & kHigh) | ((v - kOnes * 0x20) & ~v & kHigh) |
                            hasZeroByte(v ^ (kOnes * '"')) | hasZeroByte(v ^ (kOnes * '\\'));
      if (stop != 0) break;
      pos += 8;
    }
    while (pos < text_.size() && isPlain(static_cast<unsigned char>(text_[pos]))) ++pos;
    return pos;
  }

  template <typename Out>
  bool readEscape(Out& out) {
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

  bool readHex4(char32_t* unit) {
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

  // A string, number or literal.
  bool skipScalar() {
    const char c = peek();
    if (c == '"') return readString(nullptr);
    if (c == '-' || isDigit(c)) return skipNumber();
    if (c == 't') return readLiteral("true");
    if (c == 'f') return readLiteral("false");
    if (c == 'n') return readLiteral("null");
    return invalid("looking for beginning of value");
  }

  bool readLiteral(std::string_view word) {
    for (size_t k = 0; k < word.size(); ++k) {
      if (atEnd()) return failEnd();
      if (text_[pos_] != word[k]) {
        return invalid("in literal " + std::string(word));
      }
      ++pos_;
    }
    return true;
  }

  // -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)? of any length: the
  // reader never converts a number, so its size does not matter.
  bool skipNumber() {
    if (peek() == '-') ++pos_;
    if (atEnd()) return failEnd();
    if (peek() == '0') {
      ++pos_;
    } else if (!skipDigits()) {
      return false;
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      if (!skipDigits()) return false;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!skipDigits()) return false;
    }
    return true;
  }

  // One or more digits.
  bool skipDigits() {
    if (atEnd()) return failEnd();
    if (!isDigit(peek())) {
      return invalid("in numeric literal");
    }
    while (!atEnd() && isDigit(peek())) ++pos_;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::optional<std::string> error_;
};

// The kind of the value starting with c, for the type-mismatch text.
const char* kindOf(char c) {
  switch (c) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    default: return "number";
  }
}

// The field that key selects: the exact key first, else under case folding.
const Field* selectField(std::string_view key, std::span<const Field> fields) {
  for (const Field& f : fields) {
    if (f.key == key) return &f;
  }
  for (const Field& f : fields) {
    if (unicode::equalFold(f.key, key)) return &f;
  }
  return nullptr;
}

// decodeObject, and with front set decodeObjectInPlace: the value of the
// field whose target is frontTarget is decoded over front, the text itself.
Status decodeFields(std::string_view text, std::span<const Field> fields, char* front,
                    const std::string* frontTarget, size_t* frontLength) {
  Reader r(text);
  r.skipSpace();
  if (r.atEnd()) {
    r.failEnd();
    return r.status();
  }
  if (r.peek() != '{') {
    // null leaves every field alone; any other value is checked, then refused.
    const char first = r.peek();
    if (r.skipValue()) r.expectEnd();
    if (r.failed() || first == 'n') return r.status();
    return Status::failure(std::string("cannot decode JSON ") + kindOf(first) +
                           " into a record, want an object");
  }
  r.advance();

  // Assignments are collected first and applied only when the whole text
  // decodes, so a failure changes no field. A value may be a secret, and a
  // field given twice holds two: each value is read straight into a list
  // node, which never moves, and every one is wiped when the decoding ends,
  // whether it was used, overridden by a later member, or dropped on failure.
  struct Assignment {
    std::string* target;
    std::string value;
    size_t frontLength = std::string::npos;  // the value is front's first bytes
  };
  struct Pending {
    std::list<Assignment> values;
    ~Pending() {
      for (Assignment& a : values) wipe(&a.value);
    }
  } pending;
  std::optional<std::string> typeError;  // reported only when the syntax is valid
  // Each member on its own: the last non-null one for a field wins.
  const bool read = r.readMembers([&](const std::string& key) {
    const Field* field = selectField(key, fields);
    const char c = r.peek();
    if (field != nullptr && c == '"' && front != nullptr && field->target == frontTarget) {
      FrontOut out(front);
      if (!r.readStringTo(out)) return false;
      if (out.spilled) {
        pending.values.push_back({field->target, std::move(out.spill)});
        wipe(&out.spill);
      } else {
        pending.values.push_back({field->target, std::string(), out.length});
      }
      return true;
    }
    if (field != nullptr && c == '"') {
      pending.values.push_back({field->target, std::string()});
      return r.readString(&pending.values.back().value);
    }
    if (field != nullptr && c != 'n' && !typeError) {
      typeError = std::string("cannot decode JSON ") + kindOf(c) + " into the text field \"" +
                  std::string(field->key) + "\"";
    }
    return r.skipValue();
  });
  if (!read) return r.status();
  r.expectEnd();
  if (r.failed()) return r.status();
  if (typeError) return Status::failure(*typeError);
  // A text short enough to live inside the string object is copied, and a
  // longer one moved, which hands its buffer over without copying a byte; what
  // the field held before (an earlier member for it) is wiped first.
  const size_t inlineCapacity = std::string().capacity();
  for (Assignment& a : pending.values) {
    wipe(a.target);
    if (a.target == frontTarget) *frontLength = a.frontLength;
    if (a.value.capacity() > inlineCapacity) {
      *a.target = std::move(a.value);
    } else {
      a.target->assign(a.value);
    }
  }
  return Status();
}

}  // namespace

Status decodeObject(std::string_view text, std::span<const Field> fields) {
  return decodeFields(text, fields, nullptr, nullptr, nullptr);
}

Status decodeObjectInPlace(std::span<char> text, std::span<const Field> fields,
                           const std::string* frontTarget, size_t* frontLength) {
  *frontLength = std::string::npos;
  return decodeFields(std::string_view(text.data(), text.size()), fields, text.data(),
                      frontTarget, frontLength);
}

bool isValidJson(std::string_view text) {
  Reader r(text);
  if (r.skipValue()) r.expectEnd();
  return !r.failed();
}

Status checkJson(std::string_view text, size_t* offset) {
  Reader r(text);
  if (r.skipValue()) r.expectEnd();
  *offset = r.position();
  return r.status();
}

Status decodeMembers(std::string_view text, std::vector<Member>* members) {
  Reader r(text);
  r.skipSpace();
  if (r.atEnd()) {
    r.failEnd();
    return r.status();
  }
  if (r.peek() != '{') {
    const char first = r.peek();
    if (r.skipValue()) r.expectEnd();
    if (r.failed()) return r.status();
    return Status::failure(std::string("the JSON text is ") +
                           (first == 'n' ? "null" : kindOf(first)) + ", not an object");
  }
  r.advance();
  std::vector<Member> out;
  // An array's text items; any other item only marks the array as mixed.
  const auto readArray = [&r](Member* m) {
    r.advance();
    r.skipSpace();
    if (!r.atEnd() && r.peek() == ']') {
      r.advance();
      return true;
    }
    for (;;) {
      r.skipSpace();
      if (r.atEnd()) return r.failEnd();
      if (r.peek() == '"') {
        std::string item;
        if (!r.readString(&item)) return false;
        m->items.push_back(std::move(item));
      } else {
        m->itemsAllText = false;
        if (!r.skipValue()) return false;
      }
      r.skipSpace();
      if (r.atEnd()) return r.failEnd();
      const char d = r.peek();
      r.advance();
      if (d == ']') return true;
      if (d != ',') return r.invalid("after array element");
    }
  };
  const bool read = r.readMembers([&](std::string key) {
    Member m;
    m.key = std::move(key);
    const char c = r.peek();
    if (c == '"') {
      m.kind = Member::Kind::kString;
      m.kindName = "string";
      if (!r.readString(&m.text)) return false;
    } else if (c == '[') {
      m.kind = Member::Kind::kArray;
      m.kindName = "array";
      if (!readArray(&m)) return false;
    } else {
      m.kindName = c == 'n' ? "null" : kindOf(c);
      if (!r.skipValue()) return false;
    }
    out.push_back(std::move(m));
    return true;
  });
  if (!read) return r.status();
  r.expectEnd();
  if (r.failed()) return r.status();
  *members = std::move(out);
  return Status();
}

}  // namespace engine::json
