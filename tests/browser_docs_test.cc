// SPDX-License-Identifier: MIT
// What the README and the engine's manual page say about the browsers -i
// registers with is what the browser table says: the same browsers, folders
// and keys, no more and no fewer; and the installer's key list the build
// writes from the table keeps its numbering.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_info.h"
#include "manifest.h"

namespace engine::test {
namespace {

std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// The README's table of -i's Linux folders.
TEST(BrowserDocsTest, ReadmeTableListsTheEnginesLinuxRows) {
  const std::string readme = readSource("README.md");
  const std::string header = "| Browser | per user | system-wide (root) |\n|---|---|---|\n";
  const size_t start = readme.find(header);
  ASSERT_NE(start, std::string::npos);
  const size_t end = readme.find("\n\n", start);
  const std::string table = readme.substr(start + header.size(), end - start - header.size() + 1);
  std::string expected;
  for (const BrowserRow* row : installOrder(ManifestLayout::kLinux)) {
    expected += "| " + std::string(row->label) + " | `" + std::string(row->userFolder) + "` | `" +
                std::string(row->systemFolder) + "` |\n";
  }
  EXPECT_EQ(table, expected);
}

// The manual page's FILES: every Linux folder and Windows key of -i, and
// nothing -i does not write.
TEST(BrowserDocsTest, ManPageFilesAreTheEnginesFoldersAndKeys) {
  const std::string page =
      replaceAll(replaceAll(readSource("man/vaultquill-engine.1"), "\\-", "-"), "\\(rs", "\\");
  std::set<std::string> folders, keys;
  const std::regex item(R"(^\.I (\S+)$)", std::regex::multiline);
  for (auto it = std::sregex_iterator(page.begin(), page.end(), item); it != std::sregex_iterator();
       ++it) {
    const std::string path = (*it)[1];
    if (path.rfind("HKCU\\", 0) == 0) {
      keys.insert(path);
    } else if (path.find("messaging-hosts/") != std::string::npos ||
               path.find("MessagingHosts/") != std::string::npos) {
      // The macOS folders are left to vaultquillctl browsers.
      if (path.find("/Library/") == std::string::npos) folders.insert(path);
    }
  }
  std::set<std::string> wantFolders, wantKeys;
  for (const BrowserRow* row : installOrder(ManifestLayout::kLinux)) {
    wantFolders.insert(std::string(row->userFolder) + "/");
    wantFolders.insert(std::string(row->systemFolder) + "/");
  }
  for (const BrowserRow* row : installOrder(ManifestLayout::kWindows)) {
    wantKeys.insert("HKCU\\" + std::string(row->ownKey) + "\\" +
                    std::string(build_info::kHostIdentifier));
  }
  EXPECT_EQ(folders, wantFolders);
  EXPECT_EQ(keys, wantKeys);
}

// The installer's list of keys it may remove once empty, as the build writes
// it from the table: each key -i writes and those above it, deepest first,
// numbered as installed systems have them stored (MadeKeyN), so that an
// upgrade reads each number back as the same key.
TEST(BrowserDocsTest, InstallerKeysKeepTheirNumbers) {
  std::ifstream in(ENGINE_KEYS_NSH);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> listed;
  const std::string nsh = text.str();
  const std::regex item(R"re(!insertmacro \$\{CMD\} (\d+) "([^"]+)")re");
  for (auto it = std::sregex_iterator(nsh.begin(), nsh.end(), item); it != std::sregex_iterator();
       ++it) {
    EXPECT_EQ(std::stoul((*it)[1]), listed.size()) << (*it)[0];
    listed.push_back((*it)[2]);
  }
  const std::vector<std::string> want = {
      "Software\\Mozilla\\NativeMessagingHosts",
      "Software\\Mozilla",
      "Software\\Google\\Chrome\\NativeMessagingHosts",
      "Software\\Google\\Chrome",
      "Software\\Google",
      "Software\\Chromium\\NativeMessagingHosts",
      "Software\\Chromium",
      "Software\\Microsoft\\Edge\\NativeMessagingHosts",
      "Software\\Microsoft\\Edge",
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
  };
  EXPECT_EQ(listed, want);
}

}  // namespace
}  // namespace engine::test
