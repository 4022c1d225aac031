// SPDX-License-Identifier: MIT
#include "browser_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "manifest.h"

namespace engine {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

TEST(BrowserTableTest, RowsAreWellFormed) {
  std::set<std::pair<ManifestLayout, std::string_view>> ids;
  for (const BrowserRow& row : browserTable()) {
    EXPECT_TRUE(ids.insert({row.layout, row.id}).second) << "duplicate id " << row.id;
    EXPECT_EQ(row.userFolder.substr(0, 2), "~/") << row.id;
    // Each browser's folder name for its manifests, per platform.
    const std::string_view last = row.layout == ManifestLayout::kMacos
                                      ? "/NativeMessagingHosts"
                                      : (row.kind == BrowserKind::kFirefox
                                             ? "/native-messaging-hosts"
                                             : "/NativeMessagingHosts");
    EXPECT_TRUE(endsWith(row.userFolder, last)) << row.userFolder;
    if (!row.systemFolder.empty()) {
      EXPECT_EQ(row.systemFolder[0], '/') << row.id;
      EXPECT_TRUE(endsWith(row.systemFolder, row.layout == ManifestLayout::kMacos
                                                 ? "/NativeMessagingHosts"
                                                 : "/native-messaging-hosts"))
          << row.systemFolder;
    }
    EXPECT_FALSE(row.installedSigns.empty()) << row.id;
  }
}

TEST(BrowserTableTest, EngineFoldersComeFromTheTable) {
  for (ManifestLayout layout : {ManifestLayout::kLinux, ManifestLayout::kMacos}) {
    for (bool system : {false, true}) {
      const ManifestFolders f = manifestFolders(layout, system);
      const auto folder = [&](std::string_view id) {
        const BrowserRow* row = findBrowser(layout, id);
        return std::string(system ? row->systemFolder : row->userFolder);
      };
      EXPECT_EQ(f.firefox, folder("firefox"));
      EXPECT_EQ(f.chrome, folder("google-chrome"));
      EXPECT_EQ(f.chromium, folder("chromium"));
    }
  }
  EXPECT_EQ(findBrowser(ManifestLayout::kLinux, "safari"), nullptr);
}

}  // namespace
}  // namespace engine
