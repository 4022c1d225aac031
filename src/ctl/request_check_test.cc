// SPDX-License-Identifier: MIT
#include "ctl/request_check.h"

#include <gtest/gtest.h>

namespace engine::ctl {
namespace {

TEST(JsonProblemTest, SaysWhereAndWhy) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  static constexpr Case kCases[] = {
      {R"({"cmd":"GetPaths"})", ""},
      {"null", ""},
      {"not json", "line 1, column 2 (byte offset 1): invalid character in literal null"},
      {"", "line 1, column 1 (byte offset 0): unexpected end of JSON input"},
      {"{\"cmd\":\n  \"GetPaths\",\n}",
       "line 3, column 1 (byte offset 22): invalid character looking for beginning of object key "
       "string"},
      // Columns count characters: the two-byte é is one.
      {"[\"\xc3\xa9\" x]",
       "line 1, column 6 (byte offset 6): invalid character after array element"},
      {"{} {}", "line 1, column 4 (byte offset 3): invalid character after top-level value"},
      {"{\"a\":", "line 1, column 6 (byte offset 5): unexpected end of JSON input"},
  };
  for (const Case& c : kCases) EXPECT_EQ(jsonProblem(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace engine::ctl
