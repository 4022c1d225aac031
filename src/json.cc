// SPDX-License-Identifier: MIT
// The decoders of json.h: records of text fields and lists of members, read
// with the reader of json_reader.h.
#include "json.h"

#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "case_fold.h"
#include "json_reader.h"
#include "wipe.h"

namespace engine::json {
namespace {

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
