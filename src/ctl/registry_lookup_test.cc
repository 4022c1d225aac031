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

// The help's names come from the rows: the browsers that read Brave's or
// Vivaldi's way (another's key) are not named again.
TEST(RegistryLookupTest, HelpPhrasesNameTheRowsWithKeysOfTheirOwn) {
  EXPECT_EQ(chromeFormOwners(), "Google Chrome, Chromium and Microsoft Edge");
  EXPECT_EQ(fallbackSentences(), "Microsoft Edge reads Chromium's and Google Chrome's keys after its own.");
}

}  // namespace
}  // namespace engine::ctl
