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

}  // namespace
}  // namespace engine::json
