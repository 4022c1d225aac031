// SPDX-License-Identifier: MIT
// The reader's values that are checked and passed over, and its failures.
#include "json_reader.h"

#include <vector>

namespace engine::json {

// Nested arrays and objects are tracked on an explicit stack (true: object),
// not by recursion.
bool Reader::skipValue() {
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

bool Reader::readKeyAndColon(std::string* key) {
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

// A string, number or literal.
bool Reader::skipScalar() {
  const char c = peek();
  if (c == '"') return readString(nullptr);
  if (c == '-' || isDigit(c)) return skipNumber();
  if (c == 't') return readLiteral("true");
  if (c == 'f') return readLiteral("false");
  if (c == 'n') return readLiteral("null");
  return invalid("looking for beginning of value");
}

bool Reader::readLiteral(std::string_view word) {
  for (size_t k = 0; k < word.size(); ++k) {
    if (atEnd()) return failEnd();
    if (text_[pos_] != word[k]) {
      // Built piece by piece: "..." + a string gives GCC 12 at -O3 a false
      // -Wrestrict on 32-bit ARM.
      std::string what = "in literal ";
      what += word;
      return invalid(what);
    }
    ++pos_;
  }
  return true;
}

// -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)? of any length: the
// reader never converts a number, so its size does not matter.
bool Reader::skipNumber() {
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
bool Reader::skipDigits() {
  if (atEnd()) return failEnd();
  if (!isDigit(peek())) {
    return invalid("in numeric literal");
  }
  while (!atEnd() && isDigit(peek())) ++pos_;
  return true;
}

bool Reader::invalid(std::string_view where) {
  return fail("invalid character " + std::string(where) + " at offset " + std::to_string(pos_));
}

bool Reader::fail(std::string text) {
  if (!error_) error_ = std::move(text);
  return false;
}

}  // namespace engine::json
