// SPDX-License-Identifier: MIT
#include "os/replaceable.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace engine::os {
namespace {

namespace fs = std::filesystem;

// A tree of this user's own: ok/ (0755) and open/ (0777, no sticky bit),
// each holding a file f; shared/ (01777) holding f.
class ReplaceableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vqe-repl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = fs::canonical(tmpl).string();
    for (auto [name, mode] : {std::pair{"ok", 0755}, {"open", 0777}, {"shared", 01777}}) {
      fs::create_directory(path(name));
      ::chmod(path(name).c_str(), static_cast<mode_t>(mode));
      std::ofstream(path(name) + "/f") << "x";
      ::chmod((path(name) + "/f").c_str(), 0644);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

  std::string dir_;
};

TEST_F(ReplaceableTest, WalksThePathAsTheKernelResolvesIt) {
  // lnk leads into open/; "lnk/.." is then open/, not the folder lnk stands in.
  fs::create_directory(path("open/sub"));
  ::chmod(path("open/sub").c_str(), 0755);
  fs::create_symlink(path("open/sub"), path("lnk"));
  fs::create_symlink(path("ok/f"), path("to-ok"));
  fs::create_symlink("../open/f", path("ok/to-open"));
  const std::string openFolder = path("open") + ": writable by group or others";
  struct Case {
    std::string path;
    std::string want;  // "" for success
  };
  const Case kCases[] = {
      {path("ok/f"), ""},
      {path("shared/f"), ""},                 // a sticky folder is accepted
      {path("open/f"), openFolder},
      {path("lnk/../f"), openFolder},         // read as text: <dir>/f, which is fine
      {path("lnk/../../ok/f"), openFolder},   // through open/ and out: others chose the way
      {path("to-ok"), ""},                    // a link's own mode means nothing
      {path("ok/to-open"), openFolder},       // a relative link, followed from its folder
      {path("ok/not/yet"), ""},               // checked as far as it exists
      {path("open/not/yet"), openFolder},
  };
  for (const Case& c : kCases) {
    Status s = checkNotReplaceable(c.path, ::getuid());
    EXPECT_EQ(s.ok() ? "" : s.text(), c.want) << c.path;
    if (!s.ok()) {
      EXPECT_EQ(culpritOf(s), path("open")) << c.path;
    }
  }
}

TEST_F(ReplaceableTest, OpensOnlyAnExistingRegularFile) {
  fs::create_symlink(path("ok/f"), path("to-ok"));
  CheckedFile file;
  ASSERT_TRUE(openNotReplaceable(path("to-ok"), ::getuid(), &file).ok());
  EXPECT_GE(file.fd.get(), 0);
  EXPECT_GE(file.folder.get(), 0);
  EXPECT_EQ(file.path, path("ok/f"));
  EXPECT_EQ(file.name, "f");
  struct stat held, named;
  ASSERT_EQ(::fstat(file.fd.get(), &held), 0);
  ASSERT_EQ(::stat(path("ok/f").c_str(), &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino);

  CheckedFile folder, missing, open;
  EXPECT_EQ(openNotReplaceable(path("ok"), ::getuid(), &folder).text(),
            path("ok") + ": not a regular file");
  EXPECT_TRUE(openNotReplaceable(path("ok/none"), ::getuid(), &missing).isNotFound());
  EXPECT_FALSE(openNotReplaceable(path("open/f"), ::getuid(), &open).ok());
  EXPECT_LT(open.fd.get(), 0);
}

TEST_F(ReplaceableTest, AnotherOwnerFailsWhereverItStands) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give files away";
  constexpr uid_t kOther = 65534;
  fs::create_directory(path("theirs"));
  ASSERT_EQ(::chown(path("theirs").c_str(), kOther, kOther), 0);
  fs::create_symlink(path("ok/f"), path("their-link"));
  ASSERT_EQ(::lchown(path("their-link").c_str(), kOther, kOther), 0);
  EXPECT_EQ(checkNotReplaceable(path("theirs/x"), 0).text(), path("theirs") + ": owned by uid 65534");
  EXPECT_EQ(checkNotReplaceable(path("their-link"), 0).text(),
            path("their-link") + ": owned by uid 65534");
  EXPECT_TRUE(checkNotReplaceable(path("theirs/x"), kOther).ok());
}

// holdFolder under each rule: which links it follows, where it stops, and
// the folder it hands over (with its parent only for a real last folder).
TEST_F(ReplaceableTest, HoldFolderFollowsOnlyTheLinksItsRuleAllows) {
  for (const char* d : {"ok/real", "open/real", "shared/real"}) fs::create_directory(path(d));
  fs::create_symlink(path("ok/real"), path("ok/lnk"));          // in a folder only we can write
  fs::create_symlink(path("ok/real"), path("open/lnk"));        // in one others can write
  fs::create_symlink(path("ok/real"), path("shared/lnk"));      // in a sticky one
  const std::string refused = ": a link another user could replace is not followed";
  struct Case {
    std::string path;
    Walk rule;
    std::string want;  // "" for success
  };
  const Case kCases[] = {
      {path("ok/lnk"), Walk::kTrustedLinks, ""},
      {path("shared/lnk"), Walk::kTrustedLinks, ""},
      {path("open/lnk"), Walk::kTrustedLinks, path("open/lnk") + refused},
      {path("open/lnk"), Walk::kFollow, ""},
      {path("open/real"), Walk::kTrustedLinks, ""},  // a folder of anyone is walked through
      {path("open/real"), Walk::kAllTrusted, path("open") + ": writable by group or others"},
      {path("ok/lnk/../real"), Walk::kAllTrusted, ""},
  };
  for (const Case& c : kCases) {
    FolderWalk how;
    how.rule = c.rule;
    how.trusted = ::geteuid();
    HeldFolder held;
    const Status s = holdFolder(c.path, how, &held);
    EXPECT_EQ(s.ok() ? "" : s.text(), c.want) << c.path;
    EXPECT_EQ(held.fd.get() >= 0, c.want.empty()) << c.path;
  }

  // A real last folder comes with its parent; one reached through a link
  // at the end of the path without (it is not to be removed).
  FolderWalk how;
  HeldFolder held;
  ASSERT_TRUE(holdFolder(path("ok/real"), how, &held).ok());
  EXPECT_GE(held.parent.get(), 0);
  EXPECT_EQ(held.name, "real");
  ASSERT_TRUE(holdFolder(path("ok/lnk"), how, &held).ok());
  EXPECT_LT(held.parent.get(), 0);
  EXPECT_EQ(held.name, "");

  // Missing folders: made only when asked, with exactly the mode asked.
  EXPECT_TRUE(holdFolder(path("ok/new/deeper"), how, &held).isNotFound());
  how.create = true;
  how.mode = 0750;
  how.exactMode = true;
  ASSERT_TRUE(holdFolder(path("ok/new/deeper"), how, &held).ok());
  struct stat st;
  ASSERT_EQ(::stat(path("ok/new/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::fstat(held.fd.get(), &st), 0);
  struct stat made;
  ASSERT_EQ(::stat(path("ok/new/deeper").c_str(), &made), 0);
  EXPECT_EQ(st.st_ino, made.st_ino);
}

}  // namespace
}  // namespace engine::os
