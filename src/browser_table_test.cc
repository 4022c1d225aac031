// SPDX-License-Identifier: MIT
#include "browser_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "manifest.h"

namespace engine {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

TEST(BrowserTableTest, RowsAreWellFormed) {
  std::set<std::pair<ManifestLayout, std::string_view>> ids;
  for (const ManifestLayout layout : {ManifestLayout::kLinux, ManifestLayout::kMacos}) {
    for (const BrowserRow& row : browserTable(layout)) {
      EXPECT_EQ(row.layout, layout);
      EXPECT_TRUE(ids.insert({row.layout, row.id}).second) << "duplicate id " << row.id;
      EXPECT_EQ(row.userFolder.substr(0, 2), "~/") << row.id;
      // Each browser's folder name for its manifests, per platform.
      const std::string_view last =
          layout == ManifestLayout::kMacos
              ? "/NativeMessagingHosts"
              : (row.kind == BrowserKind::kFirefox ? "/native-messaging-hosts"
                                                   : "/NativeMessagingHosts");
      EXPECT_TRUE(endsWith(row.userFolder, last)) << row.userFolder;
      if (!row.systemFolder.empty()) {
        EXPECT_EQ(row.systemFolder[0], '/') << row.id;
        EXPECT_TRUE(endsWith(row.systemFolder, layout == ManifestLayout::kMacos
                                                   ? "/NativeMessagingHosts"
                                                   : "/native-messaging-hosts"))
            << row.systemFolder;
      }
      EXPECT_FALSE(row.installedSigns.empty()) << row.id;
      EXPECT_TRUE(row.ownKey.empty() && row.exe.empty()) << row.id;
    }
  }
  for (const BrowserRow& row : browserTable(ManifestLayout::kWindows)) {
    EXPECT_TRUE(ids.insert({row.layout, row.id}).second) << "duplicate id " << row.id;
    EXPECT_EQ(row.ownKey.substr(0, 9), "Software\\") << row.id;
    EXPECT_TRUE(endsWith(row.ownKey, "\\NativeMessagingHosts")) << row.ownKey;
    EXPECT_TRUE(endsWith(row.exe, ".exe")) << row.id;
    EXPECT_TRUE(row.userFolder.empty() && row.systemFolder.empty()) << row.id;
    for (std::string_view other : row.fallbacks) {
      EXPECT_NE(findBrowser(ManifestLayout::kWindows, other), nullptr) << row.id << ": " << other;
    }
  }
  // Every system's rows come from the one table, in its order.
  EXPECT_EQ(browserTable().size(), ids.size());
}

// -i and -u register with these browsers, and no others, on each system.
TEST(BrowserTableTest, EngineRowsPerSystem) {
  const struct {
    ManifestLayout layout;
    std::vector<std::string_view> ids;  // in -i's order
  } cases[] = {
      {ManifestLayout::kLinux, {"firefox", "google-chrome", "chromium"}},
      {ManifestLayout::kMacos, {"firefox", "google-chrome", "chromium"}},
      {ManifestLayout::kWindows, {"firefox", "google-chrome", "chromium", "microsoft-edge"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> ids;
    for (const BrowserRow* row : installOrder(c.layout)) {
      EXPECT_EQ(row, findBrowser(c.layout, row->id));
      ids.push_back(row->id);
    }
    EXPECT_EQ(ids, c.ids);
  }
  EXPECT_EQ(findBrowser(ManifestLayout::kLinux, "safari"), nullptr);
  EXPECT_EQ(findBrowser(ManifestLayout::kWindows, "google-chrome-beta"), nullptr);
}

}  // namespace
}  // namespace engine
