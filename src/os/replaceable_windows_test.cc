// SPDX-License-Identifier: MIT
// The Windows trust check on real handles, run under wine in the test
// command. Wine keeps no access-control lists of its own: it makes one up
// from the Unix owner and mode of each file (its user in full, Everyone
// from the bits for others; another Unix owner reads as ANONYMOUS LOGON),
// and a list set on a file changes those bits. What is checked here is what
// such lists can show: a folder opened to Everyone, the walk, the held
// handles. Deny entries, inheritance and real owners are
// acl_trust_test.cc's, on the pure half.
#include <windows.h>
// After <windows.h>, which they need:
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/fs.h"
#include "os/random.h"
#include "os/replaceable.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

class WindowsReplaceableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string random;
    ASSERT_TRUE(randomBytes(8, &random).ok());
    std::string name = "vqe-repl-";
    for (unsigned char c : random) name += "0123456789abcdef"[c & 15];
    dir_ = (std::filesystem::temp_directory_path() / name).string();
    while (!dir_.empty() && dir_.back() == '\\') dir_.pop_back();
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    // The temporary folder itself must pass for anything below it to.
    ASSERT_TRUE(checkNotReplaceable(dir_, 1).ok()) << checkNotReplaceable(dir_, 1).text();
    ASSERT_TRUE(std::filesystem::create_directory(path("ok")));
    put("ok\\f", "checked");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& rel) const { return dir_ + "\\" + rel; }
  void put(const std::string& rel, const std::string& text) {
    HANDLE h = ::CreateFileW(win::widen(path(rel)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << rel;
    DWORD n = 0;
    EXPECT_TRUE(::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    ::CloseHandle(h);
  }
  // Gives rel the list sddl describes, through the system's own call.
  void setList(const std::string& rel, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    const DWORD e = ::SetNamedSecurityInfoW(win::widen(path(rel)).data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, dacl, nullptr);
    ::LocalFree(sd);
    ASSERT_EQ(e, 0u) << rel;
  }

  std::string dir_;
};

// The list of a folder every user may change: Everyone in full.
constexpr wchar_t kOpenToEveryone[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)";

TEST_F(WindowsReplaceableTest, AFolderEveryoneMayChangeFailsBelowIt) {
  ASSERT_TRUE(std::filesystem::create_directory(path("open")));
  put("open\\f", "x");
  setList("open", kOpenToEveryone);
  const std::string open = path("open") + ": writable by Everyone (S-1-1-0)";
  struct Case {
    std::string path;
    std::string want;  // "" for success
  };
  const Case kCases[] = {
      {path("ok\\f"), ""},
      {path("ok/f"), ""},                   // either slash
      {path("ok\\not\\yet"), ""},           // checked as far as it exists
      {path("open\\f"), open},
      {path("open"), open},
      {path("open\\..\\ok\\f"), ""},        // ".." is taken away by the text, as the system does
      {path("open\\missing"), open},
  };
  for (const Case& c : kCases) {
    for (UserId trusted : {0u, 1u}) {
      const Status s = checkNotReplaceable(c.path, trusted);
      if (c.want.empty()) {
        EXPECT_TRUE(s.ok()) << c.path << " " << trusted << ": " << s.text();
      } else {
        EXPECT_EQ(s.text(), c.want) << c.path << " " << trusted;
        EXPECT_EQ(culpritOf(s), path("open")) << c.path;
      }
    }
  }
  // Device names and the device namespace are no paths to files.
  for (const char* bad : {"\\\\.\\C:", "C:\\CON", "NUL"}) {
    EXPECT_FALSE(checkNotReplaceable(bad, 0).ok()) << bad;
  }
}

TEST_F(WindowsReplaceableTest, ALinkIsFollowedWhereItStands) {
  ASSERT_TRUE(std::filesystem::create_directory(path("open")));
  put("open\\f", "x");
  setList("open", kOpenToEveryone);
  if (!::CreateSymbolicLinkW(win::widen(path("ok\\to-open")).c_str(), win::widen(path("open\\f")).c_str(), 0) ||
      !::CreateSymbolicLinkW(win::widen(path("ok\\to-ok")).c_str(), win::widen(path("ok\\f")).c_str(), 0) ||
      ::GetFileAttributesW(win::widen(path("ok\\to-ok")).c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Wine 8 reports success and makes nothing.
    GTEST_SKIP() << "no symbolic links here: " << ::GetLastError();
  }
  EXPECT_TRUE(checkNotReplaceable(path("ok\\to-ok"), 0).ok());
  EXPECT_EQ(culpritOf(checkNotReplaceable(path("ok\\to-open"), 0)), path("open"))
      << checkNotReplaceable(path("ok\\to-open"), 0).text();
  CheckedFile file;
  ASSERT_TRUE(openNotReplaceable(path("ok\\to-ok"), 0, &file).ok()) << openNotReplaceable(path("ok\\to-ok"), 0, &file).text();
  EXPECT_EQ(file.path, path("ok\\f"));
  // A folder walk follows a link only where its rule allows.
  FolderWalk how;
  how.rule = Walk::kTrustedLinks;
  HeldFolder held;
  ASSERT_TRUE(::CreateSymbolicLinkW(win::widen(path("ok\\to-dir")).c_str(), win::widen(path("open")).c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY));
  EXPECT_TRUE(holdFolder(path("ok\\to-dir"), how, &held).ok());
  EXPECT_LT(held.parent.get(), 0);  // the link's target is not the path's to remove
  how.rule = Walk::kAllTrusted;
  EXPECT_EQ(culpritOf(holdFolder(path("ok\\to-dir"), how, &held)), path("open"));
}

TEST_F(WindowsReplaceableTest, OpensReadsAndNoticesAReplacedFile) {
  CheckedFile file;
  ASSERT_TRUE(openNotReplaceable(path("ok\\f"), 0, &file).ok());
  EXPECT_TRUE(file.isRegular);
  EXPECT_EQ(file.path, path("ok\\f"));
  EXPECT_EQ(file.name, "f");
  std::string text;
  ASSERT_TRUE(readCheckedFile(file, 1024, &text).ok());
  EXPECT_EQ(text, "checked");
  EXPECT_EQ(readCheckedFile(file, 3, &text).errnum(), EFBIG);
  // Read twice through the same handle: from its start each time.
  ASSERT_TRUE(readCheckedFile(file, 1024, &text).ok());
  EXPECT_EQ(text, "checked");

  // While it is held, nothing else can be put at its name.
  put("ok\\g", "other");
  EXPECT_FALSE(::MoveFileExW(win::widen(path("ok\\g")).c_str(), win::widen(path("ok\\f")).c_str(),
                             MOVEFILE_REPLACE_EXISTING));
  // Another file at the name it was found by is not read.
  file.name = "g";
  EXPECT_EQ(readCheckedFile(file, 1024, &text).text(), path("ok\\f") + ": replaced since it was checked");

  // A folder, a missing file and a file below an open folder do not open.
  CheckedFile other;
  EXPECT_EQ(openNotReplaceable(path("ok"), 0, &other).text(), path("ok") + ": not a regular file");
  EXPECT_TRUE(openNotReplaceable(path("ok\\missing"), 0, &other).isNotFound());
  ASSERT_TRUE(std::filesystem::create_directory(path("open")));
  put("open\\f", "x");
  setList("open", kOpenToEveryone);
  EXPECT_EQ(culpritOf(openNotReplaceable(path("open\\f"), 0, &other)), path("open"));
  EXPECT_LT(other.fd.get(), 0);
}

TEST_F(WindowsReplaceableTest, HoldFolderMakesAndHoldsOnlyTrustedFolders) {
  FolderWalk how;
  how.rule = Walk::kAllTrusted;
  how.trusted = 0;
  how.create = true;
  HeldFolder held;
  ASSERT_TRUE(holdFolder(path("made\\below"), how, &held).ok());
  EXPECT_GE(held.fd.get(), 0);
  EXPECT_GE(held.parent.get(), 0);
  EXPECT_EQ(held.name, "below");
  // What was made passes the check it was made for.
  EXPECT_TRUE(checkNotReplaceable(path("made\\below"), 0).ok());
  // Held, the folder is neither renamed nor removed.
  EXPECT_FALSE(::MoveFileExW(win::widen(path("made\\below")).c_str(), win::widen(path("made\\moved")).c_str(), 0));
  // Files go into the very folder held.
  ASSERT_TRUE(replaceFileAt(held.fd.get(), path("made\\below"), "m.json", "{}", 0644).ok());
  EXPECT_TRUE(std::filesystem::exists(path("made\\below\\m.json")));
  held.fd.reset();
  held.parent.reset();

  ASSERT_TRUE(std::filesystem::create_directory(path("open")));
  setList("open", kOpenToEveryone);
  const std::string open = path("open") + ": writable by Everyone (S-1-1-0)";
  EXPECT_EQ(holdFolder(path("open\\sub"), how, &held).text(), open);
  EXPECT_FALSE(std::filesystem::exists(path("open\\sub")));
  how.create = false;
  EXPECT_TRUE(holdFolder(path("ok\\missing"), how, &held).isNotFound());
  EXPECT_EQ(holdFolder(path("ok\\f"), how, &held).errnum(), ENOTDIR);
  // Folders of any owner are walked through by kTrustedLinks, and held.
  how.rule = Walk::kTrustedLinks;
  ASSERT_TRUE(std::filesystem::create_directory(path("open\\sub")));
  EXPECT_TRUE(holdFolder(path("open\\sub"), how, &held).ok());
}

}  // namespace
}  // namespace engine::os
