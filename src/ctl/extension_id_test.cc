// SPDX-License-Identifier: MIT
#include "ctl/extension_id.h"

#include <gtest/gtest.h>

namespace engine::ctl {
namespace {

constexpr std::string_view kId = "abcdefghijklmnopabcdefghijklmnop";

TEST(CheckChromeIdTest, Cases) {
  struct Case {
    std::string text;
    std::string_view reason;  // "" when the text is an id
  };
  const Case kCases[] = {
      {std::string(kId), ""},
      {"chrome-extension://" + std::string(kId) + "/", ""},
      {"notanid", "it has 7 characters; an id has 32, each a letter from a to p"},
      {"", "it is empty"},
      {"abcdefghijklmnopabcdefghijklmnoq",
       "it holds 'q' at character 32; an id has only the letters a to p"},
      {"Abcdefghijklmnopabcdefghijklmnop",
       "it holds 'A' at character 1; an id has only the lower-case letters a to p"},
      {"abcdefghijklmnopabcdefghijklmno\t", "it holds byte 0x09 at character 32"},
      // The origin form needs its final slash, and a well-formed id inside.
      {"chrome-extension://" + std::string(kId), "with a slash at the end"},
      {"chrome-extension://abc/", "it has 3 characters"},
      {"chrome-extension:///", "it is empty"},
  };
  for (const Case& c : kCases) {
    std::string id;
    const Status s = checkChromeId(c.text, &id);
    if (c.reason.empty()) {
      EXPECT_TRUE(s.ok()) << c.text << ": " << s.text();
      EXPECT_EQ(id, kId);
    } else {
      ASSERT_FALSE(s.ok()) << c.text;
      EXPECT_NE(s.text().find(c.reason), std::string::npos) << c.text << ": " << s.text();
    }
  }
}

TEST(CheckFirefoxIdTest, Cases) {
  struct Case {
    std::string_view text;
    std::string_view reason;  // "" when the text is an id
  };
  static constexpr Case kCases[] = {
      {"me@example.org", ""},
      {"@addon-example", ""},          // nothing before the '@' is allowed
      {"Some_Name-1.2@EXAMPLE", ""},   // letters of either case
      {"{daf44bf7-a45e-4450-979c-91cf07434c3d}", ""},
      {"{DAF44BF7-A45E-4450-979C-91CF07434C3D}", ""},
      {"", "it is empty"},
      {"example.org", "neither of the form name@domain nor a {GUID}"},
      {"me@", "nothing follows its '@'"},
      {"me@here@there", "it holds '@' at character 8"},
      {"my name@example.org", "it holds byte 0x20 at character 3"},
      {"me@example.org/", "it holds '/' at character 15"},
      {"{daf44bf7-a45e-4450-979c-91cf07434c3}", "a GUID id is {xxxxxxxx-"},
      {"{daf44bf7-a45e-4450-979c-91cf07434c3g}", "a GUID id is {xxxxxxxx-"},
  };
  for (const Case& c : kCases) {
    const Status s = checkFirefoxId(c.text);
    if (c.reason.empty()) {
      EXPECT_TRUE(s.ok()) << c.text << ": " << s.text();
    } else {
      ASSERT_FALSE(s.ok()) << c.text;
      EXPECT_NE(s.text().find(c.reason), std::string::npos) << c.text << ": " << s.text();
    }
  }
}

TEST(ParseExtensionIdTest, KindAndReason) {
  ExtensionId e;
  ASSERT_TRUE(parseExtensionId("chrome-extension://" + std::string(kId) + "/", &e).ok());
  EXPECT_EQ(e.kind, BrowserKind::kChrome);
  EXPECT_EQ(e.id, kId);
  ASSERT_TRUE(parseExtensionId("me@example.org", &e).ok());
  EXPECT_EQ(e.kind, BrowserKind::kFirefox);
  EXPECT_EQ(e.id, "me@example.org");

  // A failure names the form the text resembles, or both when it could be either.
  struct Case {
    std::string_view text;
    std::string_view start;
  };
  static constexpr Case kCases[] = {
      {"chrome-extension://abc/", "not a Chrome extension id: it has 3 characters"},
      {"me@", "not a Firefox extension id: nothing follows"},
      {"{123}", "not a Firefox extension id: a GUID id is"},
      {"notanid", "neither a Chrome extension id (it has 7 characters; "},
  };
  for (const Case& c : kCases) {
    const Status s = parseExtensionId(c.text, &e);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.text().rfind(c.start, 0), 0u) << c.text << ": " << s.text();
  }
  EXPECT_NE(parseExtensionId("notanid", &e).text().find("nor a Firefox one (it is neither"),
            std::string::npos);
}

}  // namespace
}  // namespace engine::ctl
