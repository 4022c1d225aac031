// SPDX-License-Identifier: MIT
// What the documents and the engine's manual page say about the browsers is
// what the browser table says: the same browsers, folders and keys, no more
// and no fewer; and the installer's key list the build writes from the table
// keeps its numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// The rows of the Markdown table whose heading line is header, in README.md
// or in whichever of docs/*.md holds it (indented as in a list item or not),
// each with the indent taken off; empty when no document has it.
std::vector<std::string> docTable(const std::string& header) {
  std::vector<std::string> documents = {"README.md"};
  const std::filesystem::path docs = std::filesystem::path(ENGINE_SOURCE_DIR) / "docs";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(docs, ec)) {
    if (entry.path().extension() == ".md")
      documents.push_back("docs/" + entry.path().filename().string());
  }
  for (const std::string& document : documents) {
    std::istringstream text(readSource(document));
    std::vector<std::string> rows;
    bool inTable = false;
    for (std::string line; std::getline(text, line);) {
      const size_t indent = line.find_first_not_of(' ');
      const std::string bare = indent == std::string::npos ? "" : line.substr(indent);
      if (!inTable) {
        inTable = bare == header;
        continue;
      }
      if (bare.rfind("|---", 0) == 0) continue;
      if (bare.empty() || bare[0] != '|') break;
      rows.push_back(bare);
    }
    if (inTable) return rows;
  }
  return {};
}

// The table of -i's Linux folders (in docs/installing.md).
TEST(BrowserDocsTest, ReadmeTableListsTheEnginesLinuxRows) {
  std::string table;
  for (const std::string& row : docTable("| Browser | per user | system-wide (root) |")) {
    table += row + "\n";
  }
  ASSERT_FALSE(table.empty()) << "no document has the table of -i's Linux folders";
  std::string expected;
  for (const BrowserRow* row : installOrder(ManifestLayout::kLinux)) {
    expected += "| " + std::string(row->label) + " | `" + std::string(row->userFolder) + "` | `" +
                std::string(row->systemFolder) + "` |\n";
  }
  EXPECT_EQ(table, expected);
}

// The Windows table of the keys each browser reads, in its order. A row
// names its keys (`HKCU\SOFTWARE\...`); a bare root (`HKLM\SOFTWARE`)
// stands for the row's user keys again under that root; a row of browsers
// that read another's keys begins with that browser's name ("Firefox's").
TEST(BrowserDocsTest, WindowsKeyTableIsEachBrowsersLookupOrder) {
  const std::vector<std::string> rows = docTable(
      "| Browser | Keys, in the order the browser reads them (each "
      "`...\\NativeMessagingHosts\\" +
      std::string(build_info::kHostIdentifier) + "`) |");
  ASSERT_FALSE(rows.empty()) << "no document has the Windows key table";
  const auto windows = browserTable(ManifestLayout::kWindows);
  const auto shortKey = [](std::string_view key) {
    std::string k(key);
    k.resize(k.rfind("\\NativeMessagingHosts"));
    return k.substr(std::string_view("Software\\").size());
  };
  const std::string user = "HKCU\\SOFTWARE\\";
  const std::vector<std::string> roots = {user, "HKLM\\SOFTWARE\\WOW6432Node\\",
                                          "HKLM\\SOFTWARE\\"};
  std::set<std::string> documented, want;
  for (const BrowserRow& row : windows) want.insert(std::string(row.label));
  for (const std::string& line : rows) {
    const size_t bar = line.find(" | ", 2);
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string labels = line.substr(2, bar - 2);
    const std::string cell = line.substr(bar + 3, line.rfind(" |") - bar - 3);
    std::vector<std::string> keys, userKeys;
    const std::regex quoted("`([^`]+)`");
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), quoted);
         it != std::sregex_iterator(); ++it) {
      const std::string key = (*it)[1];
      if (key == "HKLM\\SOFTWARE" || key == "HKLM\\SOFTWARE\\WOW6432Node") {
        for (const std::string& u : userKeys) keys.push_back(key + "\\" + u.substr(user.size()));
      } else {
        keys.push_back(key);
        if (key.rfind(user, 0) == 0) userKeys.push_back(key);
      }
    }
    for (size_t at = 0; at <= labels.size();) {
      const size_t comma = std::min(labels.find(", ", at), labels.size());
      const std::string label = labels.substr(at, comma - at);
      at = comma + 2;
      documented.insert(label);
      const BrowserRow* row = nullptr;
      for (const BrowserRow& r : windows) row = r.label == label ? &r : row;
      ASSERT_NE(row, nullptr) << "no Windows row is labelled " << label;
      const BrowserRow* owner = row;
      for (const BrowserRow& r : windows) {
        if (r.ownKey == row->ownKey) {
          owner = &r;
          break;
        }
      }
      if (owner != row) {
        EXPECT_EQ(cell.rfind(std::string(owner->label) + "'s", 0), 0u) << line;
        continue;
      }
      std::vector<std::string> order;
      for (const std::string& root : roots) {
        order.push_back(root + shortKey(row->ownKey));
        for (std::string_view fallback : row->fallbacks) {
          order.push_back(root + shortKey(findBrowser(ManifestLayout::kWindows, fallback)->ownKey));
        }
      }
      EXPECT_EQ(keys, order) << line;
    }
  }
  EXPECT_EQ(documented, want);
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
