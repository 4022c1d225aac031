// SPDX-License-Identifier: MIT
// The reply writer: any bytes as text values must give JSON that the strict
// reader accepts and that decodes back to the same texts, each invalid byte
// replaced by U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "handlers/credentials.h"
#include "json.h"
#include "reply.h"
#include "utf8.h"

namespace {

// Splits the input at zero bytes into at most n parts (the last takes the
// rest, zero bytes included).
std::vector<std::string> split(std::string_view in, size_t n) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < n) {
    const size_t at = in.find('\0');
    if (at == std::string_view::npos) break;
    parts.emplace_back(in.substr(0, at));
    in.remove_prefix(at + 1);
  }
  parts.emplace_back(in);
  while (parts.size() < n) parts.emplace_back();
  return parts;
}

// What may stand in a reply body: valid UTF-8, no raw control byte but the
// line feeds of the layout, and none of the three signs written escaped.
void checkBody(const std::string& body) {
  FUZZ_CHECK(engine::json::isValidJson(body));
  FUZZ_CHECK(engine::utf8::sanitize(body) == body);
  for (char c : body) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 || b == '\n');
    FUZZ_CHECK(c != '<' && c != '>' && c != '&');
  }
  FUZZ_CHECK(body.find("\xe2\x80\xa8") == std::string::npos);  // U+2028
  FUZZ_CHECK(body.find("\xe2\x80\xa9") == std::string::npos);  // U+2029
  FUZZ_CHECK(body.empty() || body.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The single-text reply: the whole input as one value.
  const std::string body = engine::toJson(engine::Response{std::string(input)});
  checkBody(body);
  std::string value = "\xff";
  const engine::json::Field fields[] = {{"value", &value}};
  engine::Status s = engine::json::decodeObject(body, fields);
  FUZZ_CHECK(s.ok());
  FUZZ_CHECK(value == engine::utf8::sanitize(input));

  // The framed form announces the body's length, little-endian.
  std::string framed;
  engine::appendFrame(&framed, body);
  FUZZ_CHECK(framed.size() == body.size() + 4);
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(framed[i])) << (8 * i);
  FUZZ_CHECK(n == body.size());

  // A list of one credential record: each text comes back through the
  // record's own decoder once the array's brackets are taken off.
  const std::vector<std::string> parts = split(input, 3);
  const engine::ContentList list = std::vector<engine::Content>{{parts[0], parts[1], parts[2]}};
  const std::string listBody = engine::toJson(list);
  checkBody(listBody);
  FUZZ_CHECK(listBody.size() >= 2 && listBody.front() == '[' && listBody.back() == ']');
  engine::Content back;
  s = engine::decodeContent(std::string_view(listBody).substr(1, listBody.size() - 2), &back);
  FUZZ_CHECK(s.ok());
  FUZZ_CHECK(back.url == engine::utf8::sanitize(parts[0]));
  FUZZ_CHECK(back.label == engine::utf8::sanitize(parts[1]));
  FUZZ_CHECK(back.credentials == engine::utf8::sanitize(parts[2]));

  // The folder list: any texts, and the absent list.
  engine::PathReply paths{split(input, 4)};
  checkBody(engine::toJson(paths));
  checkBody(engine::toJson(engine::PathReply{}));
  return 0;
}
