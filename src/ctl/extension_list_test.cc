// SPDX-License-Identifier: MIT
#include "ctl/extension_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "build_info.h"
#include "os/file_info.h"

namespace engine::ctl {
namespace {

using Ids = std::vector<std::string>;

const std::string kBuiltIn(build_info::kChrAllow[0]);
const std::string kOwn = "abcdefghijklmnopabcdefghijklmnop";
const std::string kOther = "ponmlkjihgfedcbaponmlkjihgfedcba";

std::string origin(const std::string& id) { return "chrome-extension://" + id + "/"; }

Ids allBuiltInOrigins() {
  Ids items;
  for (std::string_view id : build_info::kChrAllow) items.push_back(origin(std::string(id)));
  return items;
}

TEST(ExtensionListTest, OwnIdsAndHowTheyReadBack) {
  Ids items = allBuiltInOrigins();
  items.insert(items.end(), {origin(kOwn), "chrome-extension://bad/", origin(kOwn), kOther});
  // A bare id is no origin: the browser would not read it as one.
  EXPECT_EQ(ownIds(BrowserKind::kChrome, listedIds(BrowserKind::kChrome, items)), Ids{kOwn});
  EXPECT_EQ(idArguments(BrowserKind::kChrome, {kOwn, kOther}), " -c " + kOwn + " -c " + kOther);
  EXPECT_EQ(idArguments(BrowserKind::kFirefox, {"me@example.org"}), " -m me@example.org");

  const std::string moz(build_info::kMozAllow[0]);
  EXPECT_EQ(ownIds(BrowserKind::kFirefox,
                   listedIds(BrowserKind::kFirefox, {moz, "me@example.org", "no id", ""})),
            Ids{"me@example.org"});
}

TEST(ExtensionListTest, AdmitsOnlyAnExactEntry) {
  const Ids items = {origin(kOwn)};
  EXPECT_TRUE(admits(BrowserKind::kChrome, items, kOwn));
  EXPECT_FALSE(admits(BrowserKind::kChrome, items, kOther));
  EXPECT_TRUE(admits(BrowserKind::kFirefox, {"me@example.org"}, "me@example.org"));
  EXPECT_FALSE(admits(BrowserKind::kFirefox, {"me@example.org"}, "Me@example.org"));
}

TEST(ExtensionListTest, Describe) {
  Ids withOwn = allBuiltInOrigins();
  withOwn.push_back(origin(kOwn));
  Ids lacking(withOwn.begin() + 1, withOwn.end());
  struct Case {
    Ids items;
    std::string want;
  };
  const Case kCases[] = {
      {allBuiltInOrigins(), "the built-in extensions"},
      {withOwn, "the built-in extensions and " + kOwn},
      {lacking, "the built-in extensions except " + kBuiltIn + ", and " + kOwn},
      {{origin(kOwn)}, "only " + kOwn},
      {{}, "no extension"},
  };
  for (const Case& c : kCases) EXPECT_EQ(describeList(BrowserKind::kChrome, c.items), c.want);
}

// Manifests in a temporary folder.
class KeepIdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(os::makeTempFolder(&dir_).ok());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string chrome(const Ids& origins) {
    std::string list;
    for (const std::string& o : origins) list += (list.empty() ? "\"" : ", \"") + o + "\"";
    return "{\"name\": \"n\", \"allowed_origins\": [" + list + "]}";
  }
  std::string dir_;
};

TEST_F(KeepIdsTest, FromTheManifestElseFromTheOthers) {
  const std::string own = write("own.json", chrome({origin(kBuiltIn), origin(kOwn)}));
  const std::string broken = write("broken.json", "{\"name\": \"n\",,}");
  const std::string other = write("other.json", chrome({origin(kOther), origin(kOwn)}));
  const std::string firefox = write("firefox.json", "{\"allowed_extensions\": [\"me@x\"]}");
  const std::string missing = dir_ + "/missing.json";

  EXPECT_EQ(idsToKeep(BrowserKind::kChrome, own, {other}), Ids{kOwn});
  // Unreadable or missing: what the other manifests hold, each id once.
  EXPECT_EQ(idsToKeep(BrowserKind::kChrome, broken, {own, missing, broken, other, firefox}),
            (Ids{kOwn, kOther}));
  EXPECT_EQ(idsToKeep(BrowserKind::kChrome, missing, {other}), (Ids{kOther, kOwn}));
  EXPECT_EQ(idsToKeep(BrowserKind::kFirefox, firefox, {}), Ids{"me@x"});

  // The last of duplicate keys counts, as in the browsers.
  const std::string twice = write("twice.json", "{\"allowed_origins\": [\"" + origin(kOwn) +
                                                    "\"], \"allowed_origins\": 1}");
  EXPECT_FALSE(readManifestList(twice, BrowserKind::kChrome).has_value());
}

}  // namespace
}  // namespace engine::ctl
