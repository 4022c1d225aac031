// SPDX-License-Identifier: MIT
#include "ctl/manifest_check.h"

#include <gtest/gtest.h>

namespace engine::ctl {
namespace {

constexpr std::string_view kStem = "com.example.host";
const std::string kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

std::string chrome(std::string_view name, std::string_view path, std::string_view list) {
  return "{\"name\":\"" + std::string(name) + "\",\"type\":\"stdio\",\"path\":\"" +
         std::string(path) + "\",\"allowed_origins\":" + std::string(list) + "}";
}

TEST(CheckManifestTextTest, FirstProblemInTheBrowsersOrder) {
  struct Case {
    std::string text;
    BrowserKind kind;
    Stage stage;            // kNone: no finding
    std::string_view what;  // part of the finding's text
  };
  const std::string good = "[\"" + kOrigin + "\"]";
  const Case kCases[] = {
      {chrome(kStem, "/opt/e", good), BrowserKind::kChrome, Stage::kNone, ""},
      {"[1]", BrowserKind::kChrome, Stage::kManifest, "the JSON text is array, not an object"},
      {"{", BrowserKind::kChrome, Stage::kManifest, "not a JSON object"},
      {chrome("other", "/opt/e", good), BrowserKind::kChrome, Stage::kManifest,
       "\"name\" is \"other\", not the file name \"com.example.host\""},
      // The name comes first: a wrong name hides a relative path.
      {chrome("other", "e", good), BrowserKind::kChrome, Stage::kManifest, "\"name\""},
      {"{\"name\":\"com.example.host\",\"type\":\"pipe\",\"path\":\"/e\"}", BrowserKind::kChrome,
       Stage::kManifest, "\"type\" is not \"stdio\""},
      {chrome(kStem, "bin/e", good), BrowserKind::kChrome, Stage::kManifest, "is relative"},
      {chrome(kStem, "/e", "\"x\""), BrowserKind::kChrome, Stage::kManifest,
       "\"allowed_origins\" is missing or not a list of texts"},
      {chrome(kStem, "/e", "[3]"), BrowserKind::kChrome, Stage::kManifest, "not a list of texts"},
      {chrome(kStem, "/e", "[]"), BrowserKind::kChrome, Stage::kOrigin, "is empty"},
      {chrome(kStem, "/e", "[\"chrome-extension://*/\"]"), BrowserKind::kChrome,
       Stage::kManifest, "holds \"chrome-extension://*/\""},
      // A Chrome manifest is not a Firefox one.
      {chrome(kStem, "/e", good), BrowserKind::kFirefox, Stage::kManifest,
       "\"allowed_extensions\" is missing"},
      {"{\"name\":\"com.example.host\",\"type\":\"stdio\",\"path\":\"/e\","
       "\"allowed_extensions\":[\"a@b\",\"\"]}",
       BrowserKind::kFirefox, Stage::kManifest,
       "holds \"\", not a Firefox extension id: it is empty"},
      {"{\"name\":\"com.example.host\",\"type\":\"stdio\",\"path\":\"/e\","
       "\"allowed_extensions\":[\"example.org\"]}",
       BrowserKind::kFirefox, Stage::kManifest, "neither of the form name@domain nor a {GUID}"},
      {"{\"name\":\"com.example.host\",\"type\":\"stdio\",\"path\":\"/e\","
       "\"allowed_extensions\":[\"a@b\"]}",
       BrowserKind::kFirefox, Stage::kNone, ""},
  };
  for (const Case& c : kCases) {
    std::vector<Finding> findings;
    ManifestFacts facts;
    checkManifestText(c.text, kStem, c.kind, "fix", &findings, &facts);
    if (c.stage == Stage::kNone) {
      EXPECT_TRUE(findings.empty()) << c.text << ": " << findings[0].what;
      EXPECT_EQ(facts.path[0], '/');
      EXPECT_EQ(facts.allowed.size(), 1u);
      continue;
    }
    ASSERT_EQ(findings.size(), 1u) << c.text;
    EXPECT_EQ(findings[0].severity, Severity::kFail);
    EXPECT_EQ(findings[0].stage, c.stage) << c.text;
    EXPECT_NE(findings[0].what.find(c.what), std::string::npos) << findings[0].what;
    EXPECT_EQ(findings[0].hint, "fix");
  }
}

// Where a registry key names the manifest (Windows), "name" is the key's
// name, and a relative "path" is the browsers' to resolve, not a fault.
TEST(CheckManifestTextTest, RegistryRules) {
  const std::string good = "[\"" + kOrigin + "\"]";
  std::vector<Finding> findings;
  ManifestFacts facts;
  checkManifestText(chrome(kStem, "vaultquill-engine.exe", good), kStem, BrowserKind::kChrome,
                    "fix", &findings, &facts, true);
  EXPECT_TRUE(findings.empty());
  EXPECT_EQ(facts.path, "vaultquill-engine.exe");
  checkManifestText(chrome("other", "C:\\\\e.exe", good), kStem, BrowserKind::kChrome, "fix",
                    &findings, &facts, true);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].what,
            "\"name\" is \"other\", not the registry key's name \"com.example.host\"");
  EXPECT_EQ(findings[0].stage, Stage::kManifest);
}

TEST(IsChromeOriginTest, Cases) {
  EXPECT_TRUE(isChromeOrigin(kOrigin));
  EXPECT_FALSE(isChromeOrigin("chrome-extension://abcdefghijklmnopabcdefghijklmnoq/"));  // q
  EXPECT_FALSE(isChromeOrigin("chrome-extension://abcdefghijklmnopabcdefghijklmnop"));   // no /
  EXPECT_FALSE(isChromeOrigin("chrome-extension://ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP/"));
  EXPECT_FALSE(isChromeOrigin("abcdefghijklmnopabcdefghijklmnop"));
}

TEST(BrowserReportTest, EachStageHasTheBrowsersOwnText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(browserReport(BrowserKind::kChrome, Stage::kManifest, "h"),
            V{"Specified native messaging host not found."});
  EXPECT_EQ(browserReport(BrowserKind::kChrome, Stage::kNoFile, "h"),
            V{"Specified native messaging host not found."});
  EXPECT_EQ(browserReport(BrowserKind::kChrome, Stage::kOrigin, "h"),
            V{"Access to the specified native messaging host is forbidden."});
  EXPECT_EQ(browserReport(BrowserKind::kChrome, Stage::kStart, "h"),
            (V{"Native host has exited.",
               "Error when communicating with the native messaging host."}));
  EXPECT_EQ(browserReport(BrowserKind::kFirefox, Stage::kManifest, "h"),
            V{"No such native application h"});
  EXPECT_EQ(browserReport(BrowserKind::kFirefox, Stage::kNoFile, "h"),
            V{"An unexpected error occurred"});
  EXPECT_TRUE(browserReport(BrowserKind::kFirefox, Stage::kNone, "h").empty());
}

}  // namespace
}  // namespace engine::ctl
