// SPDX-License-Identifier: MIT
#include "manifest_ids.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

const std::string kA = "abcdefghijklmnopabcdefghijklmnop";
const std::string kB = "ponmlkjihgfedcbaponmlkjihgfedcba";

TEST(ManifestIdsTest, ReadsTheListOrRecoversIdsFromDamagedText) {
  struct Case {
    const char* name;
    std::string text;
    BrowserKind kind;
    std::vector<std::string> want;
  };
  const std::string origins = "\"chrome-extension://" + kA + "/\", \"chrome-extension://" + kB + "/\"";
  const Case kCases[] = {
      {"chrome list", "{\"name\":\"h\",\"allowed_origins\":[" + origins + "]}", BrowserKind::kChrome,
       {kA, kB}},
      {"the last of duplicate keys",
       "{\"allowed_origins\":[\"chrome-extension://" + kA + "/\"],\"allowed_origins\":[]}",
       BrowserKind::kChrome, {}},
      {"bare ids and malformed origins are no origins",
       "{\"allowed_origins\":[\"" + kA + "\",\"chrome-extension://ABC/\"]}", BrowserKind::kChrome,
       {}},
      {"firefox list", "{\"allowed_extensions\":[\"me@example.org\",\"{12345678-abcd-ef01-2345-6789abcdef01}\"]}",
       BrowserKind::kFirefox, {"me@example.org", "{12345678-abcd-ef01-2345-6789abcdef01}"}},
      {"chrome text with a stray comma",
       "{\"name\": \"h\", \"path\": \"/x\",, \"allowed_origins\": [" + origins + ", " + origins + "]",
       BrowserKind::kChrome, {kA, kB}},
      {"firefox text cut short: name and path are no ids",
       "{\"name\": \"com.vaultquill.engine\", \"path\": \"/usr/bin/a@b\", \"description\": "
       "\"x y@z\", \"allowed_extensions\": [\"me@example.org\", \"you@exa",
       BrowserKind::kFirefox, {"me@example.org"}},
      {"nothing of the shape", "garbage", BrowserKind::kFirefox, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(manifestIds(c.text, c.kind), c.want) << c.name;
  }
}

TEST(ManifestIdsTest, DroppedIdsKeepTheirOrder) {
  EXPECT_EQ(droppedIds({"a", "b", "c"}, {"c", "x"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(droppedIds({"a"}, {"a"}).empty());
}

}  // namespace
}  // namespace engine
