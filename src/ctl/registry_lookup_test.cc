// SPDX-License-Identifier: MIT
#include "ctl/registry_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::ctl {
namespace {

std::vector<std::string> names(std::string_view id) {
  std::vector<std::string> out;
  for (const RegistryLocation& l : lookupOrder(*findBrowser(ManifestLayout::kWindows, id), "host.name")) {
    out.push_back(locationName(l));
  }
  return out;
}

// Each browser's order as its documentation gives it: the user's key, then
// the machine's 32-bit view, then its 64-bit view; Edge falls back to
// Chromium's and Chrome's keys in each of them.
TEST(RegistryLookupTest, EachBrowserLooksInItsDocumentedOrder) {
  const struct {
    std::string_view id;
    std::vector<std::string> order;
  } cases[] = {
      {"firefox",
       {"HKEY_CURRENT_USER\\SOFTWARE\\Mozilla\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Mozilla\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Mozilla\\NativeMessagingHosts\\host.name"}},
      {"google-chrome",
       {"HKEY_CURRENT_USER\\SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Google\\Chrome\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\host.name"}},
      {"chromium",
       {"HKEY_CURRENT_USER\\SOFTWARE\\Chromium\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Chromium\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Chromium\\NativeMessagingHosts\\host.name"}},
      // Brave and Vivaldi read Chrome's keys, LibreWolf Mozilla's.
      {"brave",
       {"HKEY_CURRENT_USER\\SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Google\\Chrome\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\host.name"}},
      {"librewolf",
       {"HKEY_CURRENT_USER\\SOFTWARE\\Mozilla\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Mozilla\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Mozilla\\NativeMessagingHosts\\host.name"}},
      {"microsoft-edge",
       {"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Edge\\NativeMessagingHosts\\host.name",
        "HKEY_CURRENT_USER\\SOFTWARE\\Chromium\\NativeMessagingHosts\\host.name",
        "HKEY_CURRENT_USER\\SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Edge\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Chromium\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Google\\Chrome\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Edge\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Chromium\\NativeMessagingHosts\\host.name",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\host.name"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.id), c.order) << c.id;
}

// The keys -i writes are one per engine's row, each the own key of that
// row alone, so that -u's "still named" check and register agree.
TEST(RegistryLookupTest, EngineKeysAreDistinct) {
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    if (!b.engines) continue;
    size_t owners = 0;
    for (std::string_view id : browsersOwningKey(b.ownKey)) {
      owners += findBrowser(ManifestLayout::kWindows, id)->engines ? 1 : 0;
    }
    EXPECT_EQ(owners, 1u) << b.id;
  }
}

// The help's names come from the rows: each browser with a Chrome-form key
// of its own is named once, in the table's order; those that read another's
// key (Brave, Vivaldi) are not named again; Edge's fallbacks are said.
TEST(RegistryLookupTest, HelpPhrasesNameTheRowsWithKeysOfTheirOwn) {
  const std::string owners = chromeFormOwners();
  EXPECT_EQ(owners.rfind("Google Chrome, Chromium", 0), 0u) << owners;
  const size_t edge = owners.find("Microsoft Edge");
  EXPECT_NE(edge, std::string::npos) << owners;
  EXPECT_EQ(edge, owners.rfind("Microsoft Edge")) << owners;
  // One " and ", before the last name.
  const size_t last = owners.rfind(" and ");
  EXPECT_EQ(owners.find(" and "), last) << owners;
  EXPECT_EQ(owners.find(", ", last), std::string::npos) << owners;
  for (std::string_view unnamed : {"Brave", "Vivaldi", "Firefox", "LibreWolf"}) {
    EXPECT_EQ(owners.find(unnamed), std::string::npos) << owners;
  }
  EXPECT_NE(fallbackSentences().find(
                "Microsoft Edge reads Chromium's and Google Chrome's keys after its own."),
            std::string::npos)
      << fallbackSentences();
}

}  // namespace
}  // namespace engine::ctl
