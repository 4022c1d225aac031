// SPDX-License-Identifier: MIT
#include "reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "logger.h"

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

// The size counted record by record is the length of the text built.
TEST(ReplyJsonTest, ContentListSizeIsTheBuiltLength) {
  const std::vector<std::vector<Content>> kLists = {
      {},
      {{"", "", ""}},
      {{"https://a.example", "A", "pw"}, {"u", "<&>", std::string("\xff\x01\"\\\n", 5)}},
      {{"a", "b", "c"}, {"\xe2\x80\xa8", "", "x"}, {std::string(300, 'z'), "l", ""}},
  };
  for (const std::vector<Content>& records : kLists) {
    ContentListSize size;
    ContentList list;
    EXPECT_EQ(size.size(), toJson(list).size());
    for (const Content& c : records) {
      size.add(c);
      if (!list) list.emplace();
      list->push_back(c);
      EXPECT_EQ(size.size(), toJson(list).size()) << toJson(list);
    }
  }
}

TEST(ReplyFrameTest, LengthIsLittleEndian) {
  std::string out;
  appendFrame(&out, std::string(0x0102, 'x'));
  EXPECT_EQ(out.substr(0, 4), std::string("\x02\x01\x00\x00", 4));
  EXPECT_EQ(out.size(), 4u + 0x0102);
}

TEST(ReplyFrameTest, SizeLimit) {
  EXPECT_TRUE(checkReplySize(0).ok());
  EXPECT_TRUE(checkReplySize(0xFFFFFFFFu).ok());
  // 2^32 bytes and more cannot be announced: never written.
  Status s = checkReplySize(0x100000000u);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.text(), "reply of 4294967296 bytes does not fit the 32-bit length");
  EXPECT_FALSE(checkReplySize(UINT64_MAX).ok());
}

// Standard output open for reading only: every write fails with EBADF.
void stdoutReadOnly() {
  int fd = ::open("/dev/null", O_RDONLY);
  ::dup2(fd, STDOUT_FILENO);
}

TEST(ReplyWriteDeathTest, SendResponseLogsBothFailuresAndGoesOn) {
  EXPECT_EXIT(
      {
        stdoutReadOnly();
        logger::NewConsole(logger::Level::kDebug);
        sendResponse("x");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Failed to write: write: bad file descriptor\n.*Failed to write to stdout: write: bad "
      "file descriptor\n");
}

TEST(ReplyWriteDeathTest, SendResponseIsQuietWithoutVerbose) {
  EXPECT_EXIT(
      {
        stdoutReadOnly();
        logger::NewConsole(logger::Level::kWarn);
        sendResponse("x");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(ReplyWriteDeathTest, WriteFrameFailureIsFatal) {
  EXPECT_EXIT(
      {
        stdoutReadOnly();
        logger::NewConsole(logger::Level::kWarn);
        writeFrame(PathReply{});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "FTL.*Failed to write.*bad file descriptor");
}

}  // namespace engine
