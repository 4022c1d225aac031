// SPDX-License-Identifier: MIT
// The member list reader and the re-indenter.
#include <gtest/gtest.h>

#include "json.h"

namespace engine::json {
namespace {

TEST(DecodeMembersTest, KindsTextsAndLists) {
  std::vector<Member> m;
  ASSERT_TRUE(decodeMembers(R"({"a":"x\u0041","b":["p",1,"q"],"c":{"d":[]},"a":null,"e":[]})", &m)
                  .ok());
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].key, "a");
  EXPECT_EQ(m[0].kind, Member::Kind::kString);
  EXPECT_EQ(m[0].text, "xA");
  EXPECT_EQ(m[1].kind, Member::Kind::kArray);
  EXPECT_EQ(m[1].items, (std::vector<std::string>{"p", "q"}));
  EXPECT_FALSE(m[1].itemsAllText);
  EXPECT_EQ(m[2].kindName, "object");
  EXPECT_EQ(m[3].kindName, "null");
  EXPECT_TRUE(m[4].items.empty());
  EXPECT_TRUE(m[4].itemsAllText);
}

TEST(DecodeMembersTest, RefusesWhatIsNotOneObject) {
  std::vector<Member> m;
  for (const char* text : {"", "[]", "null", "{\"a\":1", "{} {}", "{\"a\":[1,]}", "\"s\""}) {
    EXPECT_FALSE(decodeMembers(text, &m).ok()) << text;
  }
}

TEST(ReindentTest, LaysOutLikeTheWriter) {
  EXPECT_EQ(reindent("null"), "null");
  EXPECT_EQ(reindent(R"( {"a" : [ "x,{", {} ,[]], "b":"\"}"} )"),
            "{\n  \"a\": [\n    \"x,{\",\n    {},\n    []\n  ],\n  \"b\": \"\\\"}\"\n}");
  // The writer's own output comes back unchanged.
  Writer w;
  w.beginObject();
  w.key("value");
  w.string("a<b");
  w.endObject();
  EXPECT_EQ(reindent(w.text()), w.text());
}

TEST(ReindentTest, DeepNestingStaysOnOneLine) {
  // Lines are broken down to kMaxIndentDepth levels; below, the rest of the
  // part stays on the line it began on.
  const std::string ten = std::string(10, '[') + "1,2" + std::string(10, ']');
  const std::string got = reindent(ten);
  const std::string innermost(size_t{2} * kMaxIndentDepth, ' ');
  EXPECT_NE(got.find("\n" + innermost + "[[1,2]]\n"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 2), "\n]");

  // However deep, the text grows by a bounded factor, never with the depth.
  for (const char* open : {"[", "{\"k\":"}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += open;
    deep += "0";
    for (int i = 0; i < 100000; ++i) deep += open[0] == '[' ? ']' : '}';
    EXPECT_LT(reindent(deep).size(), 2 * deep.size()) << open;
  }
}

}  // namespace
}  // namespace engine::json
