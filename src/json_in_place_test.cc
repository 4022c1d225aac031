// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"

namespace engine::json {
namespace {

struct Decoded {
  Status status;
  std::string cmd, key;
};

// What decodeObject makes of text.
Decoded copied(const std::string& text) {
  Decoded d;
  const Field fields[] = {{"cmd", &d.cmd}, {"key", &d.key}};
  d.status = decodeObject(text, fields);
  return d;
}

// What decodeObjectInPlace makes of it, the key taken from the front of the
// text when it was left there. *inFront tells whether it was.
Decoded inPlace(std::string text, bool* inFront) {
  Decoded d;
  const Field fields[] = {{"cmd", &d.cmd}, {"key", &d.key}};
  size_t length = 0;
  d.status = decodeObjectInPlace(text, fields, &d.key, &length);
  *inFront = length != std::string::npos;
  if (*inFront) {
    EXPECT_EQ(d.key, "") << "the field itself stays empty";
    d.key = text.substr(0, length);
  }
  return d;
}

// Decoding over the text gives exactly what the copying decoder gives, for
// every kind of string content and every way a key member can appear.
TEST(JsonInPlaceTest, SameValuesAsTheCopyingDecoder) {
  const std::string plain(300, 'k');
  struct Case {
    const char* name;
    std::string text;
    bool inFront;  // the key is expected at the front of the text
  };
  const Case kCases[] = {
      {"plain key", R"({"cmd":"c","key":")" + plain + R"("})", true},
      {"key first", R"({"key":")" + plain + R"(","cmd":"c"})", true},
      {"escapes", R"({"key":"a\nb\"c\\d\/e\u00e9\ud83d\ude00\ud800x","cmd":"c"})", true},
      {"multi-byte UTF-8", "{\"key\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", true},
      {"a few invalid bytes", "{\"key\":\"\xff\xfe" + plain + "\"}", true},
      {"invalid bytes outgrow the front", "{\"key\":\"" + std::string(40, '\xff') + "\"}", false},
      {"duplicate keys: the last wins", R"({"key":"first-)" + plain + R"(","key":"second"})", true},
      {"a later null leaves the string", R"({"key":"k1","key":null})", true},
      {"case-folded key", R"({"KEY":"folded"})", true},
      {"no key", R"({"cmd":"c"})", false},
      {"key null", R"({"key":null})", false},
      {"key not a string", R"({"key":1})", false},
      {"syntax error after the key", R"({"key":"k",})", false},
      {"not an object", R"("key")", false},
  };
  for (const Case& c : kCases) {
    bool inFront = false;
    const Decoded want = copied(c.text);
    const Decoded got = inPlace(c.text, &inFront);
    EXPECT_EQ(got.status.ok(), want.status.ok()) << c.name;
    EXPECT_EQ(got.status.text(), want.status.text()) << c.name;
    EXPECT_EQ(got.cmd, want.cmd) << c.name;
    EXPECT_EQ(got.key, want.key) << c.name;
    EXPECT_EQ(inFront, c.inFront) << c.name;
  }
}

// Long runs of plain characters are scanned several bytes at a time: a byte
// that ends the run is found at every place within those steps.
TEST(JsonInPlaceTest, RunEndsAreFoundAtEveryOffset) {
  struct Stop {
    std::string raw, decoded;  // in the JSON text, in the value
  };
  const Stop kStops[] = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\xc3\xa9", "\xc3\xa9"}, {"\x80", "\xef\xbf\xbd"},
  };
  for (const Stop& stop : kStops) {
    for (size_t at = 0; at < 24; ++at) {
      const std::string before(at, 'a');
      const std::string after(17, 'b');
      const std::string text = "{\"key\":\"" + before + stop.raw + after + "\"}";
      const std::string want = before + stop.decoded + after;
      EXPECT_EQ(copied(text).key, want) << "offset " << at;
      bool inFront = false;
      EXPECT_EQ(inPlace(text, &inFront).key, want) << "offset " << at;
    }
  }
  // A control character or the end of the text inside a run is an error.
  for (size_t at = 0; at < 24; ++at) {
    EXPECT_FALSE(copied("{\"key\":\"" + std::string(at, 'a') + "\t" + std::string(9, 'b') + "\"}")
                     .status.ok())
        << "offset " << at;
    EXPECT_FALSE(copied("{\"key\":\"" + std::string(at, 'a')).status.ok()) << "offset " << at;
  }
}

}  // namespace
}  // namespace engine::json
