// SPDX-License-Identifier: MIT
#include "request.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

// The cases name only the fields they set; the rest start empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine {
namespace {

TEST(DecodeCommandTest, BodyForms) {
  struct Case {
    std::string body;
    std::string cmd, url, directory;
    bool lookup = false;
  };
  const Case kCases[] = {
      {R"({"cmd":"GetPaths"})", "GetPaths", "", ""},
      // The object written as a JSON string.
      {R"("{\"cmd\":\"GetExternalKey\",\"directory\":\"/d\"}")", "GetExternalKey", "", "/d"},
      // Any number of quotes at either end go.
      {R"(""{"cmd":"a"}""")", "a", "", ""},
      {"{\"cmd\":\"a\"} \n", "a", "", ""},
      {"Lookup", "Lookup", "", "", true},
      {"\"Lookup\"", "Lookup", "", "", true},
      {"\"\"Lookup", "Lookup", "", "", true},
      // Four backslashes in the string form reach the field as two.
      {R"("{\"cmd\":\"c\",\"directory\":\"a\\\\b\"}")", "c", "", "a\\\\b"},
      // Escapes other than \" are left for the JSON reader.
      {R"({"url":"a\u0041\n"})", "", "aA\n", ""},
  };
  for (const Case& c : kCases) {
    Command command;
    bool lookup = true;
    Status s = decodeCommand(c.body, &command, &lookup);
    ASSERT_TRUE(s.ok()) << c.body << ": " << s.text();
    EXPECT_EQ(command.cmd, c.cmd) << c.body;
    EXPECT_EQ(command.url, c.url) << c.body;
    EXPECT_EQ(command.directory, c.directory) << c.body;
    EXPECT_EQ(lookup, c.lookup) << c.body;
  }
}

TEST(DecodeCommandTest, Failures) {
  const std::string kCases[] = {
      "",                                   // a length of 0
      "\"\"",                               // only quotes
      "lookup",                             // the name is case sensitive
      " \"Lookup\"",                        // white space is not stripped
      "\"GetPaths\"",                       // another name in quotes is not JSON
      R"({"url":"a\"b"})",                  // \" ends the text after a
      R"({"cmd":"c","url":"a\\"})",         // a trailing backslash leaves it open
      R"({"cmd":"c","bits":2048})",         // bits is a text
      R"({"cmd":"c"}x)",
      "\xef\xbb\xbf{\"cmd\":\"c\"}",
      "[\"Lookup\"]",
  };
  for (const std::string& body : kCases) {
    Command command;
    command.cmd = "keep";
    bool lookup = true;
    Status s = decodeCommand(body, &command, &lookup);
    EXPECT_FALSE(s.ok()) << body;
    EXPECT_FALSE(lookup) << body;
    EXPECT_EQ(command.cmd, "keep") << body;
  }
}

TEST(DecodeCommandTest, AllNineKeys) {
  Command c;
  bool lookup;
  ASSERT_TRUE(decodeCommand(R"({"cmd":"1","type":"2","url":"3","directory":"4","key":"5",
      "fileName":"6","algorithm":"7","bits":"8","passphrase":"9"})",
                            &c, &lookup)
                  .ok());
  EXPECT_EQ(c.cmd + c.type + c.url + c.directory + c.key + c.fileName + c.algorithm + c.bits +
                c.passphrase,
            "123456789");
}

TEST(SelectRequestTest, Rules) {
  struct Case {
    const char* name;
    Command in;
    Request want;
    std::string urlOption = "_http._tcp";
  };
  const Case kCases[] = {
      {"rule 1: key and directory",
       {.cmd = "ExportExternalKey", .url = "u", .directory = "d", .key = "k", .fileName = "f"},
       {.cmd = "ExportExternalKey", .directory = "d", .key = "k"}},
      {"rule 1 without a name",
       {.directory = "d", .key = "k"},
       {.directory = "d", .key = "k"}},
      {"rule 2: url and directory",
       {.cmd = "GetCredentials", .type = "t", .url = "u", .directory = "d"},
       {.cmd = "GetCredentials", .url = "u", .directory = "d"}},
      {"rule 3: name and directory",
       {.cmd = "GenerateSSH", .directory = "d", .fileName = "f", .algorithm = "a", .bits = "b",
        .passphrase = "p"},
       {.cmd = "GenerateSSH", .directory = "d"}},
      {"rule 4: the four key texts",
       {.cmd = "GenerateSSH", .url = "u", .fileName = "f", .algorithm = "a", .bits = "b",
        .passphrase = "p"},
       {.cmd = "GenerateSSH", .fileName = "f", .algorithm = "a", .bits = "b", .passphrase = "p"}},
      {"rule 4 needs all four",
       {.cmd = "GenerateSSH", .fileName = "f", .algorithm = "a", .bits = "b"},
       {.cmd = "GenerateSSH"}},
      {"rule 5: key without directory",
       {.cmd = "ExportExternalKey", .key = "k"},
       {.cmd = "ExportExternalKey"}},
      {"rule 5: type becomes the url option",
       {.type = "_ssh._tcp", .url = "u"},
       {},
       "_ssh._tcp"},
      {"rule 5: empty record", {}, {}},
  };
  for (const Case& c : kCases) {
    std::string urlOption = "_http._tcp";
    Request r = selectRequest(c.in, &urlOption);
    EXPECT_EQ(r.cmd, c.want.cmd) << c.name;
    EXPECT_EQ(r.url, c.want.url) << c.name;
    EXPECT_EQ(r.directory, c.want.directory) << c.name;
    EXPECT_EQ(r.key, c.want.key) << c.name;
    EXPECT_EQ(r.fileName, c.want.fileName) << c.name;
    EXPECT_EQ(r.algorithm, c.want.algorithm) << c.name;
    EXPECT_EQ(r.bits, c.want.bits) << c.name;
    EXPECT_EQ(r.passphrase, c.want.passphrase) << c.name;
    EXPECT_EQ(urlOption, c.urlOption) << c.name;
  }
}

// Feeds bytes through a pipe whose write end is then closed, so the reader
// sees the end of input after them.
class ReadCommandTest : public ::testing::Test {
 protected:
  Status feed(const std::string& bytes, Request* request) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      size_t off = 0;
      while (off < bytes.size()) {
        ssize_t n = ::write(fds[1], bytes.data() + off, bytes.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(fds[1]);
    });
    Status s = readCommand(fds[0], request, &urlOption_);
    ::close(fds[0]);  // a writer still blocked gets EPIPE
    writer.join();
    return s;
  }
  static std::string length(uint32_t n) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &n, 4);  // host byte order
    return out;
  }
  std::string urlOption_ = "_http._tcp";
};

TEST_F(ReadCommandTest, EndsOfInput) {
  struct Case {
    std::string bytes;
    bool endOfInput;
    std::string error;  // when not the end of input
  };
  const Case kCases[] = {
      {"", true, ""},
      {length(20), true, ""},  // a complete length, then nothing
      {std::string("\x14\x00", 2), false, "unexpected EOF"},
      {length(20) + "0123456789", false, "unexpected EOF"},
      {length(0xFFFFFFF0u) + "0123456789", false, "unexpected EOF"},  // buffer grows as bytes come
      {length(200000) + std::string(100000, ' '), false, "unexpected EOF"},
      {length(0), false, "unexpected end of JSON input"},
  };
  for (const Case& c : kCases) {
    Request r;
    Status s = feed(c.bytes, &r);
    ASSERT_FALSE(s.ok()) << c.bytes.size();
    EXPECT_EQ(s.isEndOfInput(), c.endOfInput) << c.bytes.size();
    if (!c.endOfInput) {
      EXPECT_EQ(s.text(), c.error) << c.bytes.size();
    }
    EXPECT_EQ(r.cmd, "");
  }
}

TEST_F(ReadCommandTest, ReadsTheBodyAloneAndSelects) {
  std::string body = R"({"cmd":"GetCredentials","url":"u","directory":"d","key":"k"})";
  Request r;
  Status s = feed(length(static_cast<uint32_t>(body.size())) + body + "{\"cmd\":\"x\"}", &r);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(r.cmd, "GetCredentials");
  EXPECT_EQ(r.url, "");  // rule 1 decides
  EXPECT_EQ(r.directory, "d");
  EXPECT_EQ(r.key, "k");

  // A body larger than one read.
  std::string big = "{\"cmd\":\"GetPaths\",\"x\":\"" + std::string(300000, 'a') + "\"}";
  s = feed(length(static_cast<uint32_t>(big.size())) + big, &r);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(r.cmd, "GetPaths");

  s = feed(length(8) + "\"Lookup\"", &r);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(r.cmd, "Lookup");
}

TEST_F(ReadCommandTest, ReadFailureIsReported) {
  Request r;
  Status s = readCommand(-1, &r, &urlOption_);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.isEndOfInput());
  EXPECT_EQ(s.text(), "read: bad file descriptor");
}

}  // namespace
}  // namespace engine
