// SPDX-License-Identifier: MIT
#include "json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_fold.h"

namespace engine::json {
namespace {

// A small record with the same kinds of keys as the request.
struct Rec {
  std::string cmd, directory, algorithm, key;
};

Status decode(std::string_view text, Rec* rec) {
  const Field fields[] = {
      {"cmd", &rec->cmd},
      {"directory", &rec->directory},
      {"Algorithm", &rec->algorithm},
      {"key", &rec->key},
  };
  return decodeObject(text, fields);
}

std::string s(const char* bytes, size_t n) { return std::string(bytes, n); }

TEST(JsonDecodeTest, FieldsAndKeys) {
  struct Case {
    std::string in;
    std::string cmd, directory, algorithm;
  };
  const Case kCases[] = {
      {R"({"cmd":"a","directory":"/d"})", "a", "/d", ""},
      {" \t\r\n{ \"cmd\" : \"a\" } \n\t\r ", "a", "", ""},           // white space around
      {"null", "", "", ""},                                              // null: record empty
      {" null ", "", "", ""},
      {"{}", "", "", ""},
      {R"({"CMD":"A","cmd":"B"})", "B", "", ""},                         // each member on its own
      {R"({"cmd":"A","CMD":"B"})", "B", "", ""},
      {R"({"cmd":"A","cmd":null})", "A", "", ""},                        // null leaves the field
      {R"({"cmd":null,"cmd":"A"})", "A", "", ""},
      {R"({"\u0063md":"x"})", "x", "", ""},                              // keys unescaped first
      {R"({"algorithm":"rsa"})", "", "", "rsa"},                         // case folded match
      {R"({"ALGORITHM":"rsa","Algorithm":"ed"})", "", "", "ed"},
      {"{\"dire\xc5\xbf\xc5\xbftory\":\"x\"}", "", "", ""},              // U+017F is s: "diresstory" no field
      {"{\"\xc5\xbfmd\":\"x\",\"dire\xe2\x84\xaa\":\"y\"}", "", "", ""},  // U+017F/U+212A, keys differ
      {"{\"cm\xe2\x84\xaa\":\"x\"}", "", "", ""},
      {"{\"ALGORITHM\":\"a\",\"Algorith\xe2\x84\xaa\":\"b\"}", "", "", "a"},  // 212A is not m
      {R"({"other":[1,{"a":[true,false,null]},-0.5e+10],"cmd":"c"})", "c", "", ""},
      {R"({"n":123456789012345678901234567890e999999999999,"cmd":"c"})", "c", "", ""},
      {R"({"cmd":"a\"b\\c\/d\b\f\n\r\t"})", "a\"b\\c/d\b\f\n\r\t", "", ""},
      {R"({"cmd":"\u00e9\u20ac\ud83d\ude00"})", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "", ""},
      {R"({"cmd":"a\u0000b"})", s("a\0b", 3), "", ""},                   // zero byte kept
      {R"({"cmd":"\ud800"})", "\xef\xbf\xbd", "", ""},                   // unpaired surrogates
      {R"({"cmd":"\udc00x"})", "\xef\xbf\xbdx", "", ""},
      {R"({"cmd":"\ud800\u0041"})", "\xef\xbf\xbd" "A", "", ""},
      {R"({"cmd":"\ud800\ud800\udc00"})", "\xef\xbf\xbd\xf0\x90\x80\x80", "", ""},
      {"{\"cmd\":\"\xe2\x82\"}", "\xef\xbf\xbd\xef\xbf\xbd", "", ""},     // one U+FFFD per byte
      {"{\"cmd\":\"\xff" "a\xc0\xaf\"}", "\xef\xbf\xbd" "a\xef\xbf\xbd\xef\xbf\xbd", "", ""},
      {"{\"cmd\":\"\xed\xa0\x80\"}", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "", ""},
      {"{\"cmd\":\"\x7f\xc3\xa9\"}", "\x7f\xc3\xa9", "", ""},
      {"{\"c\xffmd\":\"x\"}", "", "", ""},                               // a broken key selects nothing
  };
  for (const Case& c : kCases) {
    Rec rec;
    Status st = decode(c.in, &rec);
    ASSERT_TRUE(st.ok()) << c.in << ": " << st.text();
    EXPECT_EQ(rec.cmd, c.cmd) << c.in;
    EXPECT_EQ(rec.directory, c.directory) << c.in;
    EXPECT_EQ(rec.algorithm, c.algorithm) << c.in;
  }
}

TEST(JsonDecodeTest, FailuresChangeNoField) {
  struct Case {
    std::string in;
    std::string error;  // the start of the error text
  };
  const Case kCases[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"cmd":"a")", "unexpected end of JSON input"},
      {R"({"cmd":"a)", "unexpected end of JSON input"},
      {R"({"cmd":"a\)", "unexpected end of JSON input"},
      {"x", "invalid character looking for beginning of value at offset 0"},
      {"\xef\xbb\xbf{}", "invalid character looking for beginning of value at offset 0"},  // BOM
      {"{}x", "invalid character after top-level value at offset 2"},
      {"{}{}", "invalid character after top-level value"},
      {"{}\f", "invalid character after top-level value"},  // only space, tab, LF, CR
      {"\v{}", "invalid character looking for beginning of value"},
      {"{\"cmd\":\"a\"\xc2\xa0}", "invalid character after object key:value pair"},
      {R"({"cmd" "a"})", "invalid character after object key at offset 7"},
      {R"({cmd:"a"})", "invalid character looking for beginning of object key string"},
      {R"({"cmd":"a",})", "invalid character looking for beginning of object key string"},
      {R"({"cmd":'a'})", "invalid character looking for beginning of value"},
      {R"({"cmd":"\'"})", "invalid character in string escape code"},
      {R"({"cmd":"\x41"})", "invalid character in string escape code"},
      {R"({"cmd":"\u12G4"})", "invalid character in \\u hexadecimal character escape"},
      {"{\"cmd\":\"a\tb\"}", "invalid character in string literal"},  // raw control byte
      {s("{\"cmd\":\"a\0\"}", 11), "invalid character in string literal"},
      {R"({"x":01})", "invalid character after object key:value pair"},
      {R"({"x":1.})", "invalid character in numeric literal"},
      {R"({"x":-})", "invalid character in numeric literal"},
      {R"({"x":+1})", "invalid character looking for beginning of value"},
      {R"({"x":.5})", "invalid character looking for beginning of value"},
      {R"({"x":tru})", "invalid character in literal true"},
      {R"({"x":[1,]})", "invalid character looking for beginning of value"},
      {R"({"x":[1 2]})", "invalid character after array element"},
      // Any value other than an object or null.
      {R"("cmd")", "cannot decode JSON string into a record"},
      {"[]", "cannot decode JSON array into a record"},
      {"1", "cannot decode JSON number into a record"},
      {"true", "cannot decode JSON bool into a record"},
      // A selected field takes a string or null only.
      {R"({"cmd":"a","directory":5})", "cannot decode JSON number into the text field \"directory\""},
      {R"({"CMD":true})", "cannot decode JSON bool into the text field \"cmd\""},
      {R"({"cmd":["a"]})", "cannot decode JSON array into the text field \"cmd\""},
      {R"({"cmd":{}})", "cannot decode JSON object into the text field \"cmd\""},
      // The syntax is checked to the end before a type mismatch is reported.
      {R"({"cmd":1,"directory":"d" x})", "invalid character after object key:value pair"},
  };
  for (const Case& c : kCases) {
    Rec rec{"keep", "keep", "keep", "keep"};
    Status st = decode(c.in, &rec);
    ASSERT_FALSE(st.ok()) << c.in;
    EXPECT_EQ(st.text().substr(0, c.error.size()), c.error) << c.in << " gave " << st.text();
    EXPECT_EQ(rec.cmd, "keep") << c.in;
    EXPECT_EQ(rec.directory, "keep") << c.in;
    EXPECT_EQ(rec.algorithm, "keep") << c.in;
  }
}

TEST(JsonDecodeTest, ErrorTextsHoldNoInputCharacters) {
  // A decoding error is logged; it names offsets, never the text around them,
  // which could be part of a key.
  const std::string kCases[] = {
      R"({"key":"zqzq"z})",
      R"({"key":"zq\z"})",
      "{\"key\":\"zqzq\x01\"}",
      R"({"key":"zq\uzzzz"})",
      R"({"key":"zqzq)",
  };
  for (const std::string& in : kCases) {
    Rec rec;
    Status st = decode(in, &rec);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.text().find_first_of("zq"), std::string::npos) << st.text();
  }
}

TEST(JsonDecodeTest, DeepNestingIsNoCrash) {
  const size_t kDepth = 1000000;
  // Skipped member nested a million levels deep: walked without recursion.
  std::string deep = "{\"x\":" + std::string(kDepth, '[') + std::string(kDepth, ']') + ",\"cmd\":\"c\"}";
  Rec rec;
  Status st = decode(deep, &rec);
  ASSERT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(rec.cmd, "c");

  std::string objects;
  for (size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  EXPECT_EQ(decode("{\"x\":" + objects, &rec).text(), "unexpected end of JSON input");
  // The same depth in a selected field fails cleanly.
  EXPECT_FALSE(decode("{\"cmd\":" + std::string(kDepth, '['), &rec).ok());
  EXPECT_FALSE(isValidJson(std::string(kDepth, '[')));
  EXPECT_TRUE(isValidJson(std::string(kDepth, '[') + std::string(kDepth, ']')));
}

TEST(JsonValidTest, Cases) {
  struct Case {
    std::string in;
    bool valid;
  };
  const Case kCases[] = {
      {"0", true},         {"-0", true},         {"1e5", true},     {"1E+5", true},
      {"-1.5e-3", true},   {"\"\"", true},       {"[]", true},      {"{}", true},
      {"[[],{}]", true},   {" true ", true},     {"false", true},   {"null", true},
      {"\"\\u0000\"", true}, {"\"\xff\"", true},  // invalid UTF-8 is replaced, not refused
      {"", false},         {" ", false},         {"01", false},     {"1.", false},
      {"1e", false},       {"--1", false},       {"[1,]", false},   {"{\"a\"}", false},
      {"{\"a\":1,}", false}, {"\"\\'\"", false}, {"NaN", false},    {"[1] [2]", false},
      {"\xef\xbb\xbf[]", false}, {"[\f]", false}, {"\"a", false},   {"nul", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(isValidJson(c.in), c.valid) << c.in;
}

TEST(CaseFoldTest, SimpleFold) {
  struct Case {
    char32_t in, want;
  };
  static constexpr Case kCases[] = {
      {U'A', U'a'},        {U'z', U'z'},        {U'1', U'1'},
      {0x017F, U's'},      {0x212A, U'k'},      {0x00C0, 0x00E0},
      {0x0100, 0x0101},    {0x0101, 0x0101},    {0x012E, 0x012F},  // a stride-2 run
      {0x03A3, 0x03C3},    {0x03C2, 0x03C3},    {0x1E9E, 0x00DF},  // S entries
      {0x0130, 0x0130},    {0x0131, 0x0131},    // only T/F foldings: unchanged
      {0x10400, 0x10428},  {0x1E921, 0x1E943},  {0x1E922, 0x1E922},
      {0x13F8, 0x13F0},    {0xAB70, 0x13A0},    // Cherokee folds to upper case
      {0x10FFFF, 0x10FFFF},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(static_cast<uint32_t>(unicode::simpleFold(c.in)), static_cast<uint32_t>(c.want))
        << std::hex << static_cast<uint32_t>(c.in);
  }
}

// Checks every code point against the Unicode data file, when the machine has
// it (Debian's unicode-data package), so a regenerated table is verified.
TEST(CaseFoldTest, MatchesCaseFoldingFile) {
  std::ifstream in("/usr/share/unicode/CaseFolding.txt");
  if (!in) GTEST_SKIP() << "unicode-data not installed";
  std::map<char32_t, char32_t> want;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, status, mapping;
    std::getline(fields, code, ';');
    std::getline(fields, status, ';');
    std::getline(fields, mapping, ';');
    if (status != " C" && status != " S") continue;
    want[static_cast<char32_t>(std::stoul(code, nullptr, 16))] =
        static_cast<char32_t>(std::stoul(mapping, nullptr, 16));
  }
  ASSERT_GT(want.size(), 1000u);
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    auto it = want.find(cp);
    const char32_t expected = it == want.end() ? cp : it->second;
    ASSERT_EQ(static_cast<uint32_t>(unicode::simpleFold(cp)), static_cast<uint32_t>(expected))
        << std::hex << static_cast<uint32_t>(cp);
  }
}

TEST(CaseFoldTest, EqualFold) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case kCases[] = {
      {"fileName", "FILENAME", true},
      {"passphrase", "pa\xc5\xbf\xc5\xbfphra\xc5\xbf" "e", true},  // long s
      {"key", "\xe2\x84\xaa" "ey", true},                          // Kelvin sign
      {"\xcf\x82", "\xce\xa3", true},                              // final sigma, capital sigma
      {"key", "keys", false},
      {"", "", true},
      {"a", "\xff", false},
      {"\xff", "\xfe", true},  // both count as U+FFFD
      {"i", "\xc4\xb0", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(unicode::equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(JsonWriterTest, Nesting) {
  Writer w;
  w.beginObject();
  w.key("name");
  w.string("x");
  w.key("list");
  w.beginArray();
  w.string("a");
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.endArray();
  w.key("inner");
  w.beginObject();
  w.key("k");
  w.null();
  w.key("yes");
  w.boolean(true);
  w.key("no");
  w.boolean(false);
  w.endObject();
  w.endObject();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"inner\": {\n"
            "    \"k\": null,\n"
            "    \"yes\": true,\n"
            "    \"no\": false\n"
            "  }\n"
            "}");
}

TEST(JsonWriterTest, QuotedKeysAndValues) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"", "\"\""},
      {"a/b", "\"a/b\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"\b\f", "\"\\u0008\\u000c\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xf0\x9f\x98", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // an encoded surrogate is invalid
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // a real U+FFFD stays as it is
      // Runs of plain bytes between every kind of escape keep their order.
      {"ab<cd>ef&gh\"ij\\kl\nmn\x7fop\xc3\xa9qr\xffst",
       "\"ab\\u003ccd\\u003eef\\u0026gh\\\"ij\\\\kl\\nmn\x7fop\xc3\xa9qr\\ufffdst\""},
  };
  for (const Case& c : kCases) {
    std::string out;
    appendQuoted(&out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
  Writer w;
  w.beginObject();
  w.key("<k>");
  w.string("v");
  w.endObject();
  EXPECT_EQ(w.text(), "{\n  \"\\u003ck\\u003e\": \"v\"\n}");
}

}  // namespace
}  // namespace engine::json

// The counted length of a text and of a whole document is the length the
// writer builds, for every kind of escape.
TEST(JsonWriterTest, CountingMatchesWriting) {
  const std::string kTexts[] = {
      "",
      "plain",
      "<a&b>",
      "quote\" back\\ nl\n cr\r tab\t",
      std::string("\0\x01\x1f\x7f", 4),
      "caf\xc3\xa9 \xe2\x80\xa8 \xe2\x80\xa9 \xf0\x9f\x94\x91",
      "\xff\xfe\xc3 truncated \xe2\x80",
  };
  for (const std::string& t : kTexts) {
    std::string quoted;
    engine::json::appendQuoted(&quoted, t);
    EXPECT_EQ(engine::json::quotedLength(t), quoted.size()) << t;

    engine::json::Writer built, counted(true);
    for (engine::json::Writer* w : {&built, &counted}) {
      w->beginObject();
      w->key(t);
      w->beginArray();
      w->string(t);
      w->null();
      w->endArray();
      w->key("e");
      w->beginObject();
      w->endObject();
      w->endObject();
    }
    EXPECT_EQ(counted.size(), built.text().size()) << t;
    EXPECT_EQ(counted.text(), "");
  }
}
