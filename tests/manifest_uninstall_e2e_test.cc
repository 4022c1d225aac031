// SPDX-License-Identifier: MIT
// -u run by the real engine as an unprivileged user with a temporary HOME:
// what it removes, what it leaves, and what it cannot remove.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "build_info.h"
#include "engine_runner.h"
#include "manifest_fixture.h"

namespace engine::test {
namespace {

TEST_F(ManifestTest, UninstallRemovesManifestsAndLastFolders) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string want;
  for (const char* folder : {kChrome, kChromium, kFirefox}) {
    want += "INF Removed manifest file :" + home_ + folder + "/" + kFile + "\n\n";
    want += "INF Removed directory " + home_ + folder + "\n\n";
    EXPECT_FALSE(fs::exists(home_ + folder)) << folder;
  }
  EXPECT_EQ(plainLog(r.err), want);
  // Parents that installing created stay.
  EXPECT_EQ(namesIn(home_ + "/.config"), (std::vector<std::string>{"chromium", "google-chrome"}));
  EXPECT_TRUE(fs::is_directory(home_ + "/.mozilla"));
}

TEST_F(ManifestTest, UninstallWithNothingInstalled) {
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = logLines(r);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  const char* order[] = {kChrome, kChromium, kFirefox};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].rfind("DBG Failed to remove manifest folder ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(home_ + order[i]), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("no such file or directory"), std::string::npos) << lines[i];
  }
  // Without -v nothing is written at all.
  r = run({"-u"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(ManifestTest, UninstallLeavesAnotherHostsManifest) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  const std::string other = home_ + kChromium + "/org.example.other.json";
  { std::ofstream(other) << "{}"; }
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(namesIn(home_ + kChromium), std::vector<std::string>{"org.example.other.json"});
  EXPECT_FALSE(fs::exists(home_ + kChrome));
  EXPECT_FALSE(fs::exists(home_ + kFirefox));
  // Chrome: file and folder; Chromium: file, then the folder stays.
  const std::string log = plainLog(r.err);
  EXPECT_NE(log.find("INF Removed manifest file :" + home_ + kChromium + "/" + kFile + "\n\nDBG "
                     "Failed to remove manifest folder "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("directory not empty"), std::string::npos) << log;
  EXPECT_NE(log.find("INF Removed directory " + home_ + kFirefox), std::string::npos) << log;
}

// A failure other than "missing" while removing a folder is an error line;
// the next folder is still handled.
TEST_F(ManifestTest, UninstallFolderRemovalErrorGoesOn) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  const std::string chromiumParent = home_ + "/.config/chromium";
  std::filesystem::remove(home_ + kChromium + "/" + kFile);
  ASSERT_EQ(::chmod(chromiumParent.c_str(), 0555), 0);  // the folder cannot go
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(::chmod(chromiumParent.c_str(), 0755), 0);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = plainLog(r.err);
  EXPECT_NE(log.find("ERR Failed to remove manifest folder "), std::string::npos) << log;
  EXPECT_NE(log.find("permission denied"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(home_ + kChromium));
  EXPECT_FALSE(fs::exists(home_ + kFirefox));  // visited after Chromium
}

// A manifest path that cannot be removed (a folder with content) is fatal and
// stops the walk: the folders after it are not visited.
TEST_F(ManifestTest, UninstallRemovalFailureIsFatal) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  const std::string chromeFile = home_ + kChrome + "/" + kFile;
  fs::remove(chromeFile);
  fs::create_directories(chromeFile + "/sub");
  giveAway(chromeFile);
  RunResult r = run({"-u", "-v"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = logLines(r);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("FTL Failed to remove manifest file ", 0), 0u) << r.err;
  EXPECT_TRUE(fs::exists(home_ + kChromium + "/" + kFile));
  EXPECT_TRUE(fs::exists(home_ + kFirefox + "/" + kFile));
}

// -u removes only a real folder: a link to another browser's folder stays,
// with every other host registered there.
TEST_F(ManifestTest, UninstallKeepsALinkedFolder) {
  fs::create_directories(home_ + kChrome);
  std::ofstream(home_ + kChrome + "/other.host.json") << "{}";
  fs::create_directories(fs::path(home_ + kChromium).parent_path());
  fs::create_directory_symlink(home_ + kChrome, home_ + kChromium);
  giveAwayAll();
  RunResult r = run({"-u"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(home_ + kChromium));
  EXPECT_EQ(namesIn(home_ + kChrome), std::vector<std::string>{"other.host.json"});

  // Emptied through the link, the folder it leads to still stays.
  fs::remove(home_ + kChrome + "/other.host.json");
  fs::remove(home_ + kChromium);
  const std::string shared = home_ + "/shared";
  fs::create_directories(shared);
  std::ofstream(shared + "/" + kFile) << "{}";
  fs::create_directory_symlink(shared, home_ + kChromium);
  giveAwayAll();
  r = run({"-u"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(home_ + kChromium));
  EXPECT_TRUE(fs::is_directory(shared));
  EXPECT_EQ(namesIn(shared), std::vector<std::string>{});
}

}  // namespace
}  // namespace engine::test
