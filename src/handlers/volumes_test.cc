// SPDX-License-Identifier: MIT
#include "handlers/volumes.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(SplitLinesTest, Cases) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"", {""}},                                              // empty output: one empty entry
      {"/Volumes\n/Volumes/Data\n", {"/Volumes", "/Volumes/Data", ""}},
      {"/a", {"/a"}},                                          // no final line feed
      {"\n\n", {"", "", ""}},                                  // nothing is dropped
      {"/a b\r\n/c", {"/a b\r", "/c"}},                        // nothing is trimmed
      {"/x\n/x\n", {"/x", "/x", ""}},                          // nor made unique
      {std::string("/a\0b\n", 5), {std::string("/a\0b", 4), ""}},
  };
  for (const Case& c : kCases) EXPECT_EQ(splitLines(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace engine
