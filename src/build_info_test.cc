// SPDX-License-Identifier: MIT
// The build-time settings have the forms that the version line and the
// browsers' manifests need, whatever the build overrode.
#include "build_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <string_view>

namespace engine::build_info {
namespace {

bool allOf(std::string_view s, std::string_view allowed) {
  return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

TEST(BuildInfoTest, VersionAndRevision) {
  // MAJOR.MINOR.PATCH, as CMakeLists.txt sets it.
  EXPECT_TRUE(std::regex_match(std::string(kPrgVers), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
      << kPrgVers;
  EXPECT_EQ(kBuild.size(), 7u) << kBuild;
  EXPECT_TRUE(allOf(kBuild, "0123456789abcdef")) << kBuild;
}

TEST(BuildInfoTest, HostIdentifierIsReverseDomainOf35Characters) {
  EXPECT_EQ(kHostIdentifier.size(), 35u) << kHostIdentifier;
  EXPECT_TRUE(allOf(kHostIdentifier, "abcdefghijklmnopqrstuvwxyz.")) << kHostIdentifier;
  EXPECT_NE(kHostIdentifier.find('.'), std::string_view::npos);
  EXPECT_NE(kHostIdentifier.front(), '.');
  EXPECT_NE(kHostIdentifier.back(), '.');
  EXPECT_EQ(kHostIdentifier.find(".."), std::string_view::npos);
}

TEST(BuildInfoTest, ElevenChromeIdsOf32LettersAToP) {
  EXPECT_EQ(std::size(kChrAllow), 11u);
  std::set<std::string_view> seen;
  for (std::string_view id : kChrAllow) {
    EXPECT_EQ(id.size(), 32u) << id;
    EXPECT_TRUE(allOf(id, "abcdefghijklmnop")) << id;
    EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
  }
}

TEST(BuildInfoTest, FourFirefoxIdsInEmailForm) {
  EXPECT_EQ(std::size(kMozAllow), 4u);
  std::set<std::string_view> seen;
  for (std::string_view id : kMozAllow) {
    const size_t at = id.find('@');
    ASSERT_NE(at, std::string_view::npos) << id;
    const std::string_view local = id.substr(0, at), domain = id.substr(at + 1);
    EXPECT_TRUE(allOf(local, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-"))
        << id;
    EXPECT_TRUE(allOf(domain, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
        << id;
    EXPECT_NE(domain.find('.'), std::string_view::npos) << id;
    EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
  }
}

}  // namespace
}  // namespace engine::build_info
