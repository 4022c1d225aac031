// SPDX-License-Identifier: MIT
#include "ctl/registry_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::ctl {
namespace {

std::vector<std::string> names(std::string_view id) {
  std::vector<std::string> out;
  for (const RegistryLocation& l : lookupOrder(*findRegistryBrowser(id), "host.name")) {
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

// register writes the very keys of the engine's -i, one browser each.
TEST(RegistryLookupTest, OwnKeysAreTheEnginesKeys) {
  EXPECT_EQ(registryBrowsers().size(), 4u);
  for (const RegistryBrowser& b : registryBrowsers()) {
    const std::vector<std::string_view> owners = browsersOwningKey(b.ownKey);
    ASSERT_EQ(owners.size(), 1u) << b.row.id;
    EXPECT_EQ(owners[0], b.row.id);
    EXPECT_EQ(registryBrowserOf(b.row), &b);
    EXPECT_EQ(b.row.layout, ManifestLayout::kWindows);
  }
  EXPECT_EQ(findRegistryBrowser("brave"), nullptr);
}

}  // namespace
}  // namespace engine::ctl
