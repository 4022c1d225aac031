// SPDX-License-Identifier: MIT
#include "ctl/sandbox_facts.h"

#include <gtest/gtest.h>

namespace engine::ctl {
namespace {

TEST(SandboxFactsTest, WrapperNamesTheEngineItWasWrittenFor) {
  for (const char* engine : {"/usr/bin/vaultquill-engine", "/home/o'neil/my engine/bin",
                             "/opt/x/$(reboot)`id`\"\\"}) {
    const std::string text = wrapperText(engine);
    EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
    const std::optional<std::string> back = wrapperEngine(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, engine);
  }
}

TEST(SandboxFactsTest, WrapperOfAnyOtherTextIsNotOurs) {
  const std::string ours = wrapperText("/usr/bin/vaultquill-engine");
  for (const std::string& text :
       {std::string(), std::string("#!/bin/sh\nexec /usr/bin/vaultquill-engine \"$@\"\n"),
        ours + "rm -rf ~\n", "#!/bin/sh\nevil\n" + ours.substr(10),
        ours.substr(0, ours.size() - 8)}) {
    EXPECT_FALSE(wrapperEngine(text).has_value()) << text;
  }
}

TEST(SandboxFactsTest, SessionBusPolicyOfKeyfiles) {
  struct Case {
    const char* text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n", "talk"},
      {"[Context]\nshared=network;\n\n[Session Bus Policy]\norg.freedesktop.Flatpak = none\n",
       "none"},
      // Only the session bus counts, and only the exact name.
      {"[System Bus Policy]\norg.freedesktop.Flatpak=talk\n", std::nullopt},
      {"[Session Bus Policy]\norg.freedesktop.Flatpak.Foo=talk\n# org.freedesktop.Flatpak=talk\n",
       std::nullopt},
      {"", std::nullopt},
      // The last line wins, as in flatpak's own files read in order.
      {"[Session Bus Policy]\norg.freedesktop.Flatpak=talk\norg.freedesktop.Flatpak=none\n",
       "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sessionBusPolicy(c.text, kFlatpakBusName), c.value) << c.text;
  }
}

TEST(SandboxFactsTest, FirefoxMajorVersionAndPortalSetting) {
  EXPECT_EQ(applicationMajorVersion("[App]\nVendor=Mozilla\nName=Firefox\nVersion=157.0.1\n"), 157);
  EXPECT_EQ(applicationMajorVersion("[App]\nVersion=140.5.0esr\n"), 140);
  EXPECT_EQ(applicationMajorVersion("[Gecko]\nVersion=157.0\n"), -1);
  EXPECT_EQ(applicationMajorVersion("[App]\nVersion=\n"), -1);

  constexpr const char* kKey = "widget.use-xdg-desktop-portal.native-messaging";
  const auto pref = [&](const std::string& value) {
    return "user_pref(\"" + std::string(kKey) + "\", " + value + ");\n";
  };
  EXPECT_TRUE(portalSettingOff(pref("0")));
  EXPECT_TRUE(portalSettingOff("user_pref(\"a\", 1);\n" + pref("2") + pref(" 0 ")));
  EXPECT_FALSE(portalSettingOff(pref("2")));
  EXPECT_FALSE(portalSettingOff(pref("1")));
  EXPECT_FALSE(portalSettingOff(pref("0") + pref("2")));
  EXPECT_FALSE(portalSettingOff("user_pref(\"" + std::string(kKey) + ".other\", 0);\n"));
  EXPECT_FALSE(portalSettingOff(""));
}

}  // namespace
}  // namespace engine::ctl
