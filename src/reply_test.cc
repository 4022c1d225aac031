// SPDX-License-Identifier: MIT
#include "reply.h"

#include <gtest/gtest.h>

namespace engine {

TEST(ReplyJsonTest, Response) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"", "{\n  \"value\": \"\"\n}"},
      {"<a&b>", "{\n  \"value\": \"\\u003ca\\u0026b\\u003e\"\n}"},
      {"a\nb", "{\n  \"value\": \"a\\nb\"\n}"},
      {"\xff", "{\n  \"value\": \"\\ufffd\"\n}"},
      {"\xe2\x82", "{\n  \"value\": \"\\ufffd\\ufffd\"\n}"},
      {"\x1b\x7f/\"\\\t\r", "{\n  \"value\": \"\\u001b\x7f/\\\"\\\\\\t\\r\"\n}"},
      {"\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9", "{\n  \"value\": \"\\u2028\\u2029\xc3\xa9\"\n}"},
      {std::string("a\0b", 3), "{\n  \"value\": \"a\\u0000b\"\n}"},
  };
  for (const Case& c : kCases) EXPECT_EQ(toJson(Response{c.in}), c.want) << c.in;
}

TEST(ReplyJsonTest, Lists) {
  EXPECT_EQ(toJson(PathReply{}), "{\n  \"path\": null\n}");
  EXPECT_EQ(toJson(PathReply{{{"/Volumes", ""}}}),
            "{\n  \"path\": [\n    \"/Volumes\",\n    \"\"\n  ]\n}");
  EXPECT_EQ(toJson(PathReply{std::vector<std::string>{}}), "{\n  \"path\": []\n}");
  EXPECT_EQ(toJson(ContentList{}), "null");
  EXPECT_EQ(toJson(ContentList{{{"u", "l", "c"}, {"", "", ""}}}),
            "[\n  {\n    \"url\": \"u\",\n    \"label\": \"l\",\n    \"credentials\": \"c\"\n  },\n"
            "  {\n    \"url\": \"\",\n    \"label\": \"\",\n    \"credentials\": \"\"\n  }\n]");
}

TEST(ReplyFrameTest, LengthIsLittleEndian) {
  std::string out;
  appendFrame(&out, std::string(0x0102, 'x'));
  EXPECT_EQ(out.substr(0, 4), std::string("\x02\x01\x00\x00", 4));
  EXPECT_EQ(out.size(), 4u + 0x0102);
}

}  // namespace engine
