// SPDX-License-Identifier: MIT
// The log-line renderer with any message and any error text. The line must
// be valid UTF-8 and end in its one line feed; the message stands verbatim
// (invalid bytes shown as U+FFFD); the error value carries no raw control
// byte, and unquoting it gives back the error text.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "logger.h"
#include "status.h"
#include "utf8.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads n hex digits at q[*i]; nullopt when they are not all there.
std::optional<uint32_t> readHex(std::string_view q, size_t* i, size_t n) {
  if (*i + n > q.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    const int d = hexValue(q[*i + k]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *i += n;
  return v;
}

// The inverse of the field quoting: a double-quoted text with \" \\ \a \b \f
// \n \r \t \v \xHH \uHHHH \UHHHHHHHH. nullopt when q is not such a text.
std::optional<std::string> unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size();) {
    const char c = q[i++];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= q.size()) return std::nullopt;
    const char e = q[i++];
    std::optional<uint32_t> v;
    switch (e) {
      case '"': case '\\': out.push_back(e); continue;
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      case 'x': v = readHex(q, &i, 2); break;
      case 'u': v = readHex(q, &i, 4); break;
      case 'U': v = readHex(q, &i, 8); break;
      default: return std::nullopt;
    }
    if (!v || *v > 0x10FFFF) return std::nullopt;
    if (e == 'x') {
      out.push_back(static_cast<char>(*v));
    } else {
      engine::utf8::append(&out, *v);
    }
  }
  return out;
}

// Drops every "ESC [ digits m" colour sequence.
std::string withoutColour(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t m = s.find('m', i);
      FUZZ_CHECK(m != std::string_view::npos);
      i = m;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto level = static_cast<engine::logger::Level>(data[0] % 5);
  const bool withError = (data[1] & 1) != 0;
  std::tm now{};
  now.tm_hour = data[1] % 24;
  now.tm_min = (data[1] * 7) % 60;
  now.tm_sec = (data[1] * 13) % 61;  // a leap second too
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  // The message and the error text are separated by the first zero byte.
  const size_t at = rest.find('\0');
  const std::string_view message = rest.substr(0, at);
  const std::string_view errText = at == std::string_view::npos ? "" : rest.substr(at + 1);
  // A message with an escape byte would defeat the colour stripping below.
  if (message.find('\x1b') != std::string_view::npos) return 0;

  const engine::Status err = engine::Status::failure(std::string(errText));
  const std::string line =
      engine::logger::formatLine(level, now, message, withError ? &err : nullptr);
  FUZZ_CHECK(engine::utf8::sanitize(line) == line);
  FUZZ_CHECK(!line.empty() && line.back() == '\n');

  // Without colours: "HH:MM:SS TAG message[ error=value]\n".
  const std::string plain = withoutColour(line);
  FUZZ_CHECK(plain.size() >= 13 && plain[2] == ':' && plain[5] == ':' && plain[8] == ' ');
  static constexpr std::string_view kTags[] = {"DBG", "INF", "WRN", "ERR", "FTL"};
  FUZZ_CHECK(plain.compare(9, 3, kTags[data[0] % 5]) == 0 && plain[12] == ' ');
  const std::string shown = engine::utf8::sanitize(message);
  FUZZ_CHECK(plain.compare(13, shown.size(), shown) == 0);
  std::string_view tail = std::string_view(plain).substr(13 + shown.size());
  FUZZ_CHECK(!tail.empty() && tail.back() == '\n');
  tail.remove_suffix(1);
  if (!withError) {
    FUZZ_CHECK(tail.empty());
    return 0;
  }
  FUZZ_CHECK(tail.substr(0, 7) == " error=");
  const std::string_view value = tail.substr(7);
  FUZZ_CHECK(value == engine::logger::fieldValue(errText));
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
  }
  const std::string want = engine::utf8::sanitize(errText);
  if (value == want) {
    // Shown bare only when nothing in it needs quoting.
    FUZZ_CHECK(value.find_first_of(" \"\\") == std::string_view::npos);
  } else {
    const std::optional<std::string> back = unquote(value);
    FUZZ_CHECK(back.has_value() && *back == want);
  }
  return 0;
}
