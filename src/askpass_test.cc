// SPDX-License-Identifier: MIT
#include "askpass.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace engine::askpass {
namespace {

const std::string kToken(kTokenBytes, '\x5a');

TEST(AskpassTest, RoundTripsEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (const std::string& secret : {std::string(), std::string("pass word"), all}) {
    std::string value = encode(kToken, secret);
    EXPECT_EQ(value.find(secret.empty() ? "\x01" : secret), std::string::npos);
    std::string got;
    ASSERT_TRUE(decode(value, &got));
    EXPECT_EQ(got, secret);
  }
  EXPECT_EQ(encode("\x01\xab", "A"), "01ab:41");
}

TEST(AskpassTest, MalformedValuesGiveNothing) {
  const std::string token = std::string(2 * kTokenBytes, 'a');
  const std::string kValues[] = {
      "",
      "secret",                        // no token
      token,                           // no colon
      ":41",                           // empty token
      "aa:41",                         // short token
      token + "a:41",                  // odd token
      token + ":4",                    // odd answer
      token + ":4G",                   // not hexadecimal
      token + ":4A",                   // upper case is never written
      std::string(2 * kTokenBytes, 'A') + ":41",
  };
  for (const std::string& v : kValues) {
    std::string got = "x";
    EXPECT_FALSE(decode(v, &got)) << v;
    EXPECT_EQ(got, "") << v;
  }
}

TEST(AskpassTest, AnswerNeedsOnePromptAndAGoodValue) {
  const std::string good = encode(kToken, "pass word");
  std::string out;
  EXPECT_EQ(answer(1, good, &out), 0);
  EXPECT_EQ(out, "pass word\n");
  EXPECT_EQ(answer(1, encode(kToken, ""), &out), 0);
  EXPECT_EQ(out, "\n");
  for (int args : {0, 2, 3}) {
    EXPECT_EQ(answer(args, good, &out), 1) << args;
    EXPECT_EQ(out, "") << args;
  }
  EXPECT_EQ(answer(1, "pass word", &out), 1);
  EXPECT_EQ(out, "");
}

TEST(AskpassTest, AnswerFits) {
  EXPECT_TRUE(answerFits(""));
  EXPECT_TRUE(answerFits("p\xc3\xa9 $(x) \"'\t"));
  EXPECT_FALSE(answerFits("a\nb"));
  EXPECT_FALSE(answerFits("a\r"));
  EXPECT_FALSE(answerFits(std::string("a\0b", 3)));
}

TEST(AskpassTest, ChildEnvironment) {
  const std::vector<std::string> base = {
      "HOME=/h", "SSH_ASKPASS=/usr/bin/other", "SSH_ASKPASS_REQUIRE=never",
      "VAULTQUILL_ENGINE_ASKPASS=old", "SSH_ASKPASS_X=kept", "PATH=/bin",
  };
  const std::vector<std::string> want = {
      "HOME=/h", "SSH_ASKPASS_X=kept", "PATH=/bin", "SSH_ASKPASS=/opt/engine",
      "SSH_ASKPASS_REQUIRE=force", "VAULTQUILL_ENGINE_ASKPASS=v", "DISPLAY=:0",
  };
  EXPECT_EQ(childEnvironment(base, "/opt/engine", "v"), want);

  // A DISPLAY of the user's stays as it is.
  std::vector<std::string> env = childEnvironment({"DISPLAY=:7"}, "/e", "v");
  EXPECT_EQ(std::count(env.begin(), env.end(), "DISPLAY=:7"), 1);
  EXPECT_EQ(std::count_if(env.begin(), env.end(),
                          [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; }),
            1);
}

TEST(AskpassTest, Wipe) {
  std::string s = "secret";
  wipe(&s);
  EXPECT_EQ(s, std::string(6, '\0'));
}

}  // namespace
}  // namespace engine::askpass
