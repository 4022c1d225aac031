// SPDX-License-Identifier: MIT
// A strict JSON reader that fills records of text fields, and the indented
// writer used for replies and manifests.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status.h"

namespace engine::json {

// One text field of a record: its JSON key and where its value goes.
struct Field {
  std::string_view key;
  std::string* target;
};

// Decodes text as exactly one JSON value, which must be an object or null.
// A member's key selects the field whose key equals it exactly, else under
// Unicode simple case folding; other members are skipped whatever their value.
// A selected field takes a string (decoded, invalid UTF-8 replaced by U+FFFD)
// or null (field untouched); any other value fails the whole decoding. On
// failure no target is changed. Nested values are walked without recursion,
// and error texts give byte offsets, never the input's characters (a failing
// text may hold a secret).
Status decodeObject(std::string_view text, std::span<const Field> fields);

// decodeObject for a text the caller gives up: the string value of the field
// whose target is frontTarget is not copied but decoded over the text itself,
// from its first byte, and *frontLength is set to its length (*frontTarget is
// then emptied). A large value (a key of many megabytes) is so never held
// twice. *frontLength is npos when the field took no string, or in the rare
// case that the value had to be copied after all (invalid UTF-8, whose
// replacement characters outgrow it, right at the front): then it is in
// *frontTarget as decodeObject would put it. On failure the text may have been
// written over, and no target is changed.
Status decodeObjectInPlace(std::span<char> text, std::span<const Field> fields,
                           const std::string* frontTarget, size_t* frontLength);

// True when text is exactly one valid JSON value (of any kind).
bool isValidJson(std::string_view text);

// The same check, saying why not: the failure's text, and in *offset the
// byte at which reading stopped (the text's length when it ended early).
Status checkJson(std::string_view text, size_t* offset);

// One member of an object, for readers that need more than text fields (a
// browser's view of a manifest).
struct Member {
  enum class Kind { kString, kArray, kOther };
  std::string key;     // decoded, exactly as written
  Kind kind = Kind::kOther;
  std::string kindName;  // "string", "array", "object", "number", "bool" or "null"
  std::string text;    // kString: the decoded text
  std::vector<std::string> items;  // kArray: its string elements, in order
  bool itemsAllText = true;        // kArray: false when an element is not a string
};

// Decodes text as exactly one JSON object and lists its members in order,
// duplicates included. Anything else (another value, bad syntax) fails.
Status decodeMembers(std::string_view text, std::vector<Member>* members);

// The text of a valid JSON value laid out by the writer's rules (two spaces
// per level, one member or element per line) down to kMaxIndentDepth levels;
// what is nested deeper stays on one line, so the text is at most a fixed
// factor longer than validJson. Strings are copied unchanged.
inline constexpr int kMaxIndentDepth = 8;
std::string reindent(std::string_view validJson);

// Appends the JSON string form of text: quotes, escapes, "\u003c" for <, >, &,
// "\u2028"/"\u2029", one "\ufffd" per byte that is not valid UTF-8.
void appendQuoted(std::string* out, std::string_view text);

// The number of bytes appendQuoted appends for text (pure), found without
// building it.
size_t quotedLength(std::string_view text);

// Writes indented JSON: two spaces per level, "key": value, no final newline.
// A counting writer builds nothing and only adds up the length the text
// would have, so a caller can refuse or size a text before building it.
class Writer {
 public:
  Writer() = default;
  explicit Writer(bool counting) : counting_(counting) {}
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);
  void string(std::string_view s);
  void null();
  void boolean(bool b);
  const std::string& text() const { return out_; }
  // The length of the text so far (counted or built).
  size_t size() const { return counting_ ? count_ : out_.size(); }
  // Hands the text over, leaving the writer empty: a large reply is not copied.
  std::string take() { return std::move(out_); }
  // Makes room for n bytes of text up front, so that a large text is not
  // reallocated (and held twice) while it grows. Returns where the text will
  // go, for a hint to the system about a large buffer.
  char* reserve(size_t n) {
    out_.reserve(n);
    return out_.data();
  }

 private:
  void beforeValue();
  void newline();
  void put(std::string_view piece);
  void put(char c);

  std::string out_;
  bool counting_ = false;
  size_t count_ = 0;
  int depth_ = 0;
  bool afterKey_ = false;
  bool first_ = true;  // no member yet at the current level
};

}  // namespace engine::json
