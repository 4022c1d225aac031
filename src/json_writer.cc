// SPDX-License-Identifier: MIT
// The indented JSON writer of replies and manifests.
#include "json.h"

#include <array>

#include "utf8.h"

namespace engine::json {

namespace {

// The ASCII bytes that are written as they are, as a table: a long text is
// mostly such bytes, and one look-up each keeps its encoding near memcpy speed.
constexpr auto kVerbatim = [] {
  std::array<bool, 256> table{};
  for (int b = 0x20; b < 0x80; ++b) table[b] = true;
  for (unsigned char b : {'"', '\\', '<', '>', '&'}) table[b] = false;
  return table;
}();

bool isVerbatim(unsigned char b) { return kVerbatim[b]; }

}  // namespace

void appendQuoted(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (isVerbatim(b)) {
      // A run of such bytes is appended in one piece.
      size_t end = i + 1;
      while (end < text.size() && isVerbatim(static_cast<unsigned char>(text[end]))) ++end;
      out->append(text.data() + i, end - i);
      i = end;
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        case '<': out->append("\\u003c"); break;
        case '>': out->append("\\u003e"); break;
        case '&': out->append("\\u0026"); break;
        default:
          if (b < 0x20) {
            out->append("\\u00");
            out->push_back(kHex[b >> 4]);
            out->push_back(kHex[b & 0xF]);
          } else {
            out->push_back(static_cast<char>(b));
          }
      }
      ++i;
      continue;
    }
    char32_t cp;
    const size_t n = utf8::decode(text, i, &cp);
    if (n == 1) {
      out->append("\\ufffd");  // one per byte that is not valid UTF-8
    } else if (cp == 0x2028) {
      out->append("\\u2028");
    } else if (cp == 0x2029) {
      out->append("\\u2029");
    } else {
      out->append(text.substr(i, n));
    }
    i += n;
  }
  out->push_back('"');
}

size_t quotedLength(std::string_view text) {
  size_t n = 2;  // the quotes
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (isVerbatim(b)) {
      ++n;
      ++i;
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case '"': case '\\': case '\n': case '\r': case '\t': n += 2; break;
        case '<': case '>': case '&': n += 6; break;
        default: n += b < 0x20 ? 6 : 1;
      }
      ++i;
      continue;
    }
    char32_t cp;
    const size_t len = utf8::decode(text, i, &cp);
    // "\ufffd" for a stray byte, "\u2028"/"\u2029", else the bytes unchanged.
    n += (len == 1 || cp == 0x2028 || cp == 0x2029) ? 6 : len;
    i += len;
  }
  return n;
}

void Writer::put(std::string_view piece) {
  if (counting_) {
    count_ += piece.size();
  } else {
    out_.append(piece);
  }
}

void Writer::put(char c) {
  if (counting_) {
    ++count_;
  } else {
    out_.push_back(c);
  }
}

void Writer::newline() {
  put('\n');
  if (counting_) {
    count_ += static_cast<size_t>(depth_) * 2;
  } else {
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ == 0) return;  // the top-level value
  if (!first_) put(',');
  first_ = false;
  newline();
}

void Writer::beginObject() {
  beforeValue();
  put('{');
  ++depth_;
  first_ = true;
}

void Writer::endObject() {
  --depth_;
  if (!first_) newline();  // "{}" when empty
  put('}');
  first_ = false;
}

void Writer::beginArray() {
  beforeValue();
  put('[');
  ++depth_;
  first_ = true;
}

void Writer::endArray() {
  --depth_;
  if (!first_) newline();
  put(']');
  first_ = false;
}

void Writer::key(std::string_view k) {
  beforeValue();
  if (counting_) {
    count_ += quotedLength(k);
  } else {
    appendQuoted(&out_, k);
  }
  put(": ");
  afterKey_ = true;
}

void Writer::string(std::string_view s) {
  beforeValue();
  if (counting_) {
    count_ += quotedLength(s);
  } else {
    appendQuoted(&out_, s);
  }
}

void Writer::null() {
  beforeValue();
  put("null");
}

void Writer::boolean(bool b) {
  beforeValue();
  put(b ? "true" : "false");
}

std::string reindent(std::string_view validJson) {
  std::string out;
  int depth = 0;
  // Lines are broken only down to kMaxIndentDepth: deeper parts stay on one
  // line, so the text grows by a bounded factor whatever the nesting.
  auto newline = [&] {
    if (depth > kMaxIndentDepth) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
  };
  auto nextSignificant = [&](size_t from) {
    while (from < validJson.size() &&
           (validJson[from] == ' ' || validJson[from] == '\t' || validJson[from] == '\n' ||
            validJson[from] == '\r')) {
      ++from;
    }
    return from;
  };
  for (size_t i = 0; i < validJson.size(); ++i) {
    const char c = validJson[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      case '"': {
        // A string is copied as it stands, escapes included.
        size_t end = i + 1;
        while (end < validJson.size() && validJson[end] != '"') end += validJson[end] == '\\' ? 2 : 1;
        out.append(validJson.substr(i, end + 1 - i));
        i = end;
        break;
      }
      case '{':
      case '[': {
        const size_t next = nextSignificant(i + 1);
        out.push_back(c);
        if (next < validJson.size() && (validJson[next] == '}' || validJson[next] == ']')) {
          out.push_back(validJson[next]);  // an empty one stays on its line
          i = next;
        } else {
          ++depth;
          newline();
        }
        break;
      }
      case '}':
      case ']':
        // The closing bracket of a part kept on one line stays on it.
        if (depth-- <= kMaxIndentDepth) newline();
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        newline();
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace engine::json
