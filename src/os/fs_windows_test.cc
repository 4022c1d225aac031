// SPDX-License-Identifier: MIT
// The Windows file system and process layer, run under wine in the test
// command. Wine keeps no access-control lists, so who may read a key file is
// not looked at here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "handlers/credentials.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"
#include "os/random.h"
#include "os/scoped_fd.h"
#include "os/temp_name.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

// Gives each file system test a fresh folder under the temporary folder and takes it away
// afterwards, so tests share no files. SetUp stores the folder's path in dir_, put writes a file
// into it and returns the file's path, and TearDown clears whatever the test left. Tests on names,
// text, child processes and random bytes need no folder and use plain TEST. Failures are mostly
// checked through errnum, because callers tell a missing file, a folder and a held lock apart by
// it.
class WindowsFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string random;
    ASSERT_TRUE(randomBytes(8, &random).ok());
    std::string name = "vqe-win-";
    // The low four bits of each byte pick one hex digit: 0xa7 & 15 is 7 and adds '7', so eight
    // bytes give eight digits.
    for (unsigned char c : random) name += "0123456789abcdef"[c & 15];
    dir_ = (std::filesystem::temp_directory_path() / name).string();
    // create_directory returns false for a folder that is already there, so a name clash fails the
    // test instead of letting it work in, and later delete, another run's files.
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
  }
  // Removed through "\\?\" paths, which a file named like a device needs.
  void TearDown() override { removeTree(dir_); }
  // Takes a file or a folder. Children go first, since RemoveDirectoryW removes only an empty
  // folder; for a file listDir fails with ENOTDIR and the loop is skipped.
  static void removeTree(const std::string& path) {
    std::vector<DirEntry> entries;
    if (listDir(path, &entries).ok()) {
      for (const DirEntry& e : entries) removeTree(path + "\\" + e.name);
    }
    // After "\\?\" the system no longer turns '/' into '\', so path must be absolute and use
    // backslashes throughout. That is why the parts are joined with "\\" here and in put.
    const std::wstring full = win::widen("\\\\?\\" + path);
    if (!::DeleteFileW(full.c_str())) ::RemoveDirectoryW(full.c_str());
  }
  // Writes a file by its full name ("\\?\" before the path: a name such as
  // CON.json is then a file, not the console).
  std::string put(const std::string& name, const std::string& text) {
    const std::string p = dir_ + "\\" + name;
    const std::wstring full = win::widen("\\\\?\\" + p);
    // Shares nothing while open and empties a file that already exists. The handle is closed
    // before put returns, or the test's own opens would fail with a sharing violation.
    HANDLE h = ::CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string cannot do.
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << p;
    DWORD n = 0;
    EXPECT_TRUE(::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    ::CloseHandle(h);
    // The path goes back without the "\\?\" prefix, so tests hand the engine an ordinary path.
    return p;
  }
  std::string dir_;
};

TEST(WindowsNames, DeviceNamesInAnyFormAreRecognised) {
  // Case is ignored, and so is whatever follows the first dot or colon, with spaces before it:
  // "NUL .txt" counts as NUL. A superscript digit counts as a digit. The name must otherwise match
  // whole: COM0, LPT10 and CONSOLE are ordinary names.
  struct Case {
    const wchar_t* name;
    bool device;
  } const cases[] = {
      {L"CON", true},       {L"con.json", true},     {L"Nul", true},       {L"NUL .txt", true},
      {L"aux:", true},      {L"COM1", true},         {L"lpt9.tar.gz", true}, {L"COM\u00b9", true},
      {L"conin$", true},    {L"CONOUT$", true},      {L"prn.", true},      {L"COM0", false},
      {L"CONSOLE", false},  {L"nul-record", false},  {L"LPT10", false},    {L"", false},
      {L"record.json", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::isDeviceName(c.name), c.device) << win::narrow(c.name);
  }
}

TEST(WindowsNames, PathsThatCanReachADeviceAreRecognised) {
  struct Case {
    const wchar_t* path;
    bool device;
  } const cases[] = {
      {L"\\\\.\\COM1", true},          {L"//./pipe/x", true},           {L"\\\\?\\C:\\x", true},
      {L"\\??\\C:\\x", true},          {L"C:\\keys\\CON.json", true},   {L"C:/keys/nul", true},
      {L"C:\\con\\x.json", true},      {L"C:\\keys\\record.json", false},
      {L"\\\\server\\share\\a", false}, {L"relative\\name", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::mayNameDevice(c.path), c.device) << win::narrow(c.path);
  }
}

TEST(WindowsNames, PlainFileNamesAndAbsolutePaths) {
  // "C:x" is relative to the current folder of drive C, and "key:stream" names a second stream of
  // the file key, so a colon is refused as a slash is.
  for (std::string_view bad : {"a/b", "a\\b", "..", ".", "C:x", "key:stream", "CON", "nul.pub", "COM3.key"}) {
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  }
  // The empty name passes, so a caller that needs a name has to check for emptiness itself.
  for (std::string_view good : {"id_ed25519", "", "my.key", "console"}) {
    EXPECT_TRUE(isPlainFileName(good)) << good;
  }
  for (std::string_view abs : {"C:\\a", "c:/a", "\\\\host\\share", "//host/share"}) {
    EXPECT_TRUE(isAbsolutePath(abs)) << abs;
  }
  // "C:a" depends on the drive's current folder and "\a" on the current drive, so neither is
  // absolute.
  for (std::string_view rel : {"a\\b", "C:a", "\\a", ""}) EXPECT_FALSE(isAbsolutePath(rel)) << rel;
}

TEST(WindowsText, Utf8RoundTripsThroughUtf16) {
  const std::string text = "caf\xc3\xa9 \xf0\x9f\x94\x91 \xe2\x82\xac";
  // Three letters, the accented e, two spaces and the euro sign make seven units; the emoji's pair
  // brings them to nine, from 14 bytes of UTF-8.
  EXPECT_EQ(win::widen(text).size(), 9u);  // the key emoji takes two UTF-16 units
  EXPECT_EQ(win::narrow(win::widen(text)), text);
}

TEST_F(WindowsFsTest, DevicePathsAreNeverOpened) {
  // Starts non-empty so that the first refusal shows the string being cleared: a caller must not
  // find old content after a failure.
  std::string contents = "left over";
  // No file is put at CON.json or aux, so a refusal here comes from the name and not from
  // something stored in the folder.
  for (const std::string& path : {std::string("NUL"), std::string("CON"), dir_ + "\\CON.json",
                                  std::string("\\\\.\\pipe\\none"), dir_ + "\\aux"}) {
    Status s = readWholeFile(path, &contents);
    ASSERT_FALSE(s.ok()) << path;
    // readFailed words a refused type without an errno, so the text is what can be compared.
    EXPECT_EQ(s.text(), "open " + path + ": not a regular file");
    EXPECT_TRUE(contents.empty());
    EXPECT_FALSE(createExclusive(path, "x", 0600).ok()) << path;
  }
}

TEST_F(WindowsFsTest, ReadsFilesAndTellsFoldersAndMissingFilesApart) {
  // The length is given because the string would otherwise end at the zero byte. "\r\n" and 0x1a,
  // which text mode would translate or take as the end of the file, must come back unchanged.
  const std::string body("a\r\nb\x1a\0\xff", 7);
  put("r.json", body);
  std::string contents;
  ASSERT_TRUE(readWholeFile(dir_ + "\\r.json", &contents).ok());
  EXPECT_EQ(contents, body);
  ASSERT_TRUE(readWholeFile(dir_ + "/r.json", &contents).ok());  // either slash
  EXPECT_EQ(contents, body);
  Status missing = readWholeFile(dir_ + "\\none", &contents);
  EXPECT_EQ(missing.errnum(), ENOENT);
  // Opening a folder without the backup flag fails, and readWholeFile then looks at the attributes
  // to answer EISDIR instead of the open's own error.
  EXPECT_EQ(readWholeFile(dir_, &contents).errnum(), EISDIR);
  EXPECT_TRUE(statPath(dir_ + "\\r.json").ok());
  EXPECT_TRUE(statPath(dir_ + "\\none").isNotFound());
  EXPECT_TRUE(lstatPath(dir_ + "\\none").isNotFound());
}

TEST_F(WindowsFsTest, SearchReadsARecordNamedLikeADeviceAsTheFileItIs) {
  // Relative to the folder held open, "CON.json" is the file of that name.
  put("CON.json", R"({"url":"https://a.example","label":"A","credentials":"ca"})");
  // A record needs no ".json" ending to be found. By full path readWholeFile would refuse both of
  // these names.
  put("nul", R"({"url":"https://b.example","label":"B","credentials":"cb"})");
  std::filesystem::create_directory(std::filesystem::u8path(dir_ + "\\sub"));
  std::vector<std::string> folders;
  ContentList list;
  Status s = getCredentials("example", dir_, &list,
                            [&](std::string_view name) { folders.emplace_back(name); });
  ASSERT_TRUE(s.ok()) << s.text();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  // The order is that of the sorted listing, by bytes: 'C' (0x43) comes before 'n' (0x6e).
  EXPECT_EQ((*list)[0].label, "A");
  EXPECT_EQ((*list)[1].label, "B");
  EXPECT_EQ(folders, std::vector<std::string>{"sub"});
}

TEST_F(WindowsFsTest, ListsSortedWithTheEntriesOwnTypes) {
  // Made in another order than the one expected, so the result depends on listDir's sort and not
  // on the order of creation.
  put("b", "");
  put("a\xc3\xa9", "");
  std::filesystem::create_directory(std::filesystem::u8path(dir_ + "\\c"));
  std::vector<DirEntry> entries;
  ASSERT_TRUE(listDir(dir_, &entries).ok());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a\xc3\xa9");
  EXPECT_TRUE(entries[0].isRegular);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_EQ(entries[2].name, "c");
  EXPECT_TRUE(entries[2].isDirectory);
  EXPECT_FALSE(entries[2].isRegular);
  int fd = -1;
  // The open itself succeeds on a file, because only attributes and listing rights are asked for;
  // the attribute check afterwards gives ENOTDIR.
  EXPECT_EQ(openFolder(dir_ + "\\b", &fd).errnum(), ENOTDIR);
  EXPECT_EQ(listDir(dir_ + "\\none", &entries).errnum(), ENOENT);
}

TEST_F(WindowsFsTest, CreateExclusiveNeverReplacesAndReplaceFileDoes) {
  const std::string key = dir_ + "\\key";
  ASSERT_TRUE(createExclusive(key, "first", 0600).ok());
  Status again = createExclusive(key, "second", 0600);
  EXPECT_EQ(again.errnum(), EEXIST);
  std::string contents;
  ASSERT_TRUE(readWholeFile(key, &contents).ok());
  EXPECT_EQ(contents, "first");
  Status replaced = replaceFile(key, "third", 0644);
  ASSERT_TRUE(replaced.ok()) << replaced.text();
  ASSERT_TRUE(readWholeFile(key, &contents).ok());
  EXPECT_EQ(contents, "third");
  std::vector<DirEntry> entries;
  ASSERT_TRUE(listDir(dir_, &entries).ok());
  EXPECT_EQ(entries.size(), 1u);  // no temporary file left behind
  // A missing parent folder is reported, not created; making folders is left to mkdirAll.
  EXPECT_EQ(createExclusive(dir_ + "\\none\\key", "x", 0600).errnum(), ENOENT);
}

// The temporary files a killed store left of a name go with the next store
// of that name; one that a store still running holds open stays, and so do
// other files.
TEST_F(WindowsFsTest, CreateExclusiveRemovesLeftoversOfKilledStores) {
  const std::string left = put(temporaryName("key", "12345678"), "part");
  const std::string held = put(temporaryName("key", "abcdefgh"), "part");
  const std::string other = put(temporaryName("other", "12345678"), "x");
  // Stands in for a store still running. It shares deletion alone, so another open for reading or
  // writing fails. It closes when the test body ends, before TearDown has to empty the folder.
  win::Handle running(::CreateFileW(win::widen(held).c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(running.valid());
  Status s = createExclusive(dir_ + "\\key", "whole", 0600);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::exists(other));
  std::string contents;
  ASSERT_TRUE(readWholeFile(dir_ + "\\key", &contents).ok());
  EXPECT_EQ(contents, "whole");
}

TEST_F(WindowsFsTest, FoldersAreMadeAndRemovedOnlyWhenEmpty) {
  // Mixed slashes on purpose: mkdirAll takes either, while put below must name the same folder
  // with backslashes only.
  const std::string deep = dir_ + "\\a/b\\c";
  ASSERT_TRUE(mkdirAll(deep, 0755).ok());
  ASSERT_TRUE(mkdirAll(deep, 0755).ok());  // an existing folder is fine
  put("a\\b\\c\\f", "x");
  EXPECT_EQ(removeEmptyFolder(deep).errnum(), ENOTEMPTY);
  EXPECT_EQ(removeEmptyFolder(deep + "\\f").errnum(), ENOTDIR);
  ASSERT_TRUE(removePath(deep + "\\f").ok());
  ASSERT_TRUE(removeEmptyFolder(deep).ok());
  EXPECT_TRUE(removePath(deep).isNotFound());
  put("file", "");
  // A file in the middle of the path is ENOTDIR, not ENOENT, so a caller does not take it for a
  // folder still to be made.
  EXPECT_EQ(mkdirAll(dir_ + "\\file\\sub", 0755).errnum(), ENOTDIR);
}

TEST_F(WindowsFsTest, FolderLockIsExclusiveAndBounded) {
  int first = -1;
  ASSERT_TRUE(lockFolder(dir_, std::chrono::milliseconds(100), &first).ok());
  ASSERT_GE(first, 0);
  // The lock lives as long as this descriptor: the reset below closes it, and only then can the
  // second lock succeed.
  ScopedFd held(first);
  int second = -1;
  EXPECT_EQ(lockFolder(dir_, std::chrono::milliseconds(100), &second).errnum(), ETIMEDOUT);
  // Files in a locked folder stay free to create.
  EXPECT_TRUE(createExclusive(dir_ + "\\new", "x", 0600).ok());
  held.reset();
  ASSERT_TRUE(lockFolder(dir_, std::chrono::milliseconds(100), &second).ok());
  ScopedFd again(second);
  // Starts at 7 to show that lockFolder overwrites it. A missing folder gives success with -1, so
  // an ok status alone does not mean that a lock is held.
  int none = 7;
  EXPECT_TRUE(lockFolder(dir_ + "\\missing", std::chrono::milliseconds(10), &none).ok());
  EXPECT_EQ(none, -1);
}

TEST(WindowsProcess, ChildrenGetTheirEnvironmentArgumentsAndExitStatus) {
  ChildProgram child;
  // cmd itself expands %VQE_TEST%, so "sp ace" in the output shows that the variable arrived with
  // its space intact. The '&' and the inner quotes pass within one argument.
  child.argv = {"cmd", "/c", "echo %VQE_TEST%& echo a \"b c\""};
  child.output = ChildOutput::kCapture;
  child.env = std::vector<std::string>{"VQE_TEST=sp ace"};
  ChildExit exit;
  ASSERT_TRUE(runChild(child, &exit).ok());
  EXPECT_NE(exit.output.find("sp ace"), std::string::npos) << exit.output;

  child.argv = {"cmd", "/c", "exit 3"};
  child.env.reset();
  // An exit code other than zero makes the status a failure, yet exitCode is still filled in for
  // callers that need the number.
  Status s = runChild(child, &exit);
  EXPECT_EQ(s.text(), "exit status 3");
  EXPECT_EQ(exit.exitCode, 3);

  child.argv = {"vqe-no-such-program"};
  EXPECT_EQ(runChild(child, &exit).text(),
            "exec: \"vqe-no-such-program\": executable file not found in $PATH");
}

TEST(WindowsProcess, LookPathSearchesOnlyAbsoluteFoldersAndAddsExe) {
  std::string found;
  // The relative entry is skipped and the search goes on to the next. With only relative entries,
  // or a null list, nothing is found, so the current folder never supplies a program.
  ASSERT_TRUE(lookPath("cmd", "relative;C:\\windows\\system32", &found).ok());
  EXPECT_EQ(found, "C:\\windows\\system32\\cmd.exe");
  EXPECT_FALSE(lookPath("cmd", "windows\\system32", &found).ok());
  EXPECT_FALSE(lookPath("cmd", nullptr, &found).ok());
}

TEST(WindowsRandom, BytesDiffer) {
  std::string a, b;
  ASSERT_TRUE(randomBytes(32, &a).ok());
  ASSERT_TRUE(randomBytes(32, &b).ok());
  EXPECT_EQ(a.size(), 32u);
  // Two equal draws of 32 bytes have a chance of 1 in 2^256, so equality means that the source
  // repeats itself.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace engine::os
