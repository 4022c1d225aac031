// SPDX-License-Identifier: MIT
#include "os/path.h"

#include <gtest/gtest.h>

namespace engine::os {

TEST(CleanPathTest, Cases) {
  struct Case {
    std::string_view in, want;
  };
  static constexpr Case kCases[] = {
      {"", "."},          {"a//b", "a/b"},  {"a/./b", "a/b"},   {"a/../b", "b"},
      {"a/b/", "a/b"},    {"/", "/"},       {"/..", "/"},       {"/../a", "/a"},
      {"../a", "../a"},   {"a/../..", ".."}, {"./", "."},       {"//x//y//", "/x/y"},
      {"a/b/../../c", "c"}, {".", "."},
  };
  for (const Case& c : kCases) EXPECT_EQ(cleanPath(c.in), c.want) << "in: " << c.in;
}

TEST(JoinPathTest, Cases) {
  struct Case {
    std::string_view a, b, want;
  };
  static constexpr Case kCases[] = {
      {"", "ExternalKey.vqkf", "ExternalKey.vqkf"},
      {"/k", "ExternalKey.vqkf", "/k/ExternalKey.vqkf"},
      {"/k/", "ExternalKey.vqkf", "/k/ExternalKey.vqkf"},
      {"a/../b", "ExternalKey.vqkf", "b/ExternalKey.vqkf"},
      {"/a", "", "/a"},
      {"", "", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(joinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(DirNameTest, Cases) {
  struct Case {
    std::string_view in, want;
  };
  static constexpr Case kCases[] = {
      {"/usr/bin/vaultquill-engine", "/usr/bin"}, {"/vaultquill-engine", "/"},
      {"vaultquill-engine", "."},                 {"a/b", "a"},
      {"~/.config/chromium", "~/.config"},
  };
  for (const Case& c : kCases) EXPECT_EQ(dirName(c.in), c.want) << "in: " << c.in;
}

}  // namespace engine::os
