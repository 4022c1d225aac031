// SPDX-License-Identifier: MIT
#include "os/fs.h"
#include "os/temp_name.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace engine::os {
namespace {

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  std::string dir_;
};

// Sets the umask for one test and restores it afterwards.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(FsTest, ReadWholeFileRegular) {
  std::string big(3 * 65536 + 17, 'k');  // several reads, more than the bound for special files
  big += std::string(kMaxSpecialFileBytes, 'x');
  std::string got = "stale";
  ASSERT_TRUE(readWholeFile(write("big", big), &got).ok());
  EXPECT_EQ(got, big);
  ASSERT_TRUE(readWholeFile(write("empty", ""), &got).ok());
  EXPECT_EQ(got, "");
  ASSERT_TRUE(readWholeFile(write("nl", "k\n"), &got).ok());
  EXPECT_EQ(got, "k\n");
}

// Entries come sorted by their bytes, also where names share their first
// eight bytes or are shorter, with their own types, and marked as listed in
// a folder only its owner can change while no one else may write to it.
TEST_F(FsTest, ListDirOrderTypesAndOwnersFolder) {
  const std::vector<std::string> sorted = {
      "Z", "a", "abcdefg", "abcdefgg9", "abcdefgh", "abcdefgh1", "abcdefghA", "abcdefghij",
      "b", "\x80x", "\xff"};
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) write(*it, "x");
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("a", path("link").c_str()), 0);
  std::vector<std::string> want = sorted;
  want.insert(want.begin() + 9, {"link", "sub"});  // after "b", before the bytes past ASCII

  for (const mode_t mode : {mode_t{0700}, mode_t{0755}, mode_t{0775}, mode_t{0777}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(dir_.c_str(), mode), 0);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(listDir(dir_, &entries).ok());
    std::vector<std::string> names;
    for (const DirEntry& e : entries) {
      names.push_back(e.name);
      EXPECT_EQ(e.isDirectory, e.name == "sub") << e.name;
      EXPECT_EQ(e.isRegular, e.name != "sub" && e.name != "link") << e.name;
      EXPECT_EQ(e.ownersFolder, (mode & 022) == 0) << e.name;
    }
    EXPECT_EQ(names, want);
  }
}

// An entry listed as a regular file of an owner's folder and replaced before
// it is read: a link to a device is still refused, a link to a file followed,
// a named pipe read without waiting.
TEST_F(FsTest, ReadListedEntryReplacedSinceTheListing) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  write("target", "linked");
  for (const char* name : {"dev", "file", "fifo"}) write(name, "listed");
  int folder = -1;
  ASSERT_TRUE(openFolder(dir_, &folder).ok());
  std::vector<DirEntry> entries;
  ASSERT_TRUE(listDirAt(folder, dir_, &entries).ok());
  ASSERT_EQ(::unlink(path("dev").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", path("dev").c_str()), 0);
  ASSERT_EQ(::unlink(path("file").c_str()), 0);
  ASSERT_EQ(::symlink(path("target").c_str(), path("file").c_str()), 0);
  ASSERT_EQ(::unlink(path("fifo").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  for (const DirEntry& e : entries) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.isRegular && e.ownersFolder);
    std::string got = "stale";
    const Status s = readWholeFileAt(folder, e, dir_, &got);
    if (e.name == "dev") {
      EXPECT_EQ(s.text(), "open " + path("dev") + ": not a regular file");
    } else {
      ASSERT_TRUE(s.ok()) << s.text();
      EXPECT_EQ(got, e.name == "fifo" ? "" : "linked");
    }
  }
  ::close(folder);
}

#ifdef __linux__
// The size in a file's status is where reading starts, not where it stops: a
// regular file that reports no size still yields all it holds.
TEST_F(FsTest, ReadWholeFileBeyondItsReportedSize) {
  std::string got;
  ASSERT_TRUE(readWholeFile("/proc/self/smaps", &got).ok());
  EXPECT_NE(got.find("Rss:"), std::string::npos);
  EXPECT_GT(got.size(), 4096u);  // more than one probe read
}
#endif

TEST_F(FsTest, ReadWholeFileFailures) {
  std::string got = "stale";
  Status s = readWholeFile(path("missing"), &got);
  EXPECT_TRUE(s.isNotFound());
  EXPECT_EQ(s.text(), "open " + path("missing") + ": no such file or directory");
  EXPECT_EQ(got, "");

  EXPECT_EQ(readWholeFile(dir_, &got).errnum(), EISDIR);
  ASSERT_EQ(::symlink(dir_.c_str(), path("dirlink").c_str()), 0);
  EXPECT_EQ(readWholeFile(path("dirlink"), &got).errnum(), EISDIR);

  write("f", "x");
  EXPECT_EQ(readWholeFile(path("f") + std::string("\0", 1), &got).errnum(), EINVAL);
  EXPECT_EQ(readWholeFile(path("f/x"), &got).errnum(), ENOTDIR);
}

// Objects that are neither files nor folders never make the read wait.
TEST_F(FsTest, ReadWholeFileSpecialObjects) {
  std::string got = "stale";
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // No writer: the pipe is empty.
  ASSERT_TRUE(readWholeFile(path("fifo"), &got).ok());
  EXPECT_EQ(got, "");

  // A writer that keeps the pipe open: what it has written so far.
  int w = ::open(path("fifo").c_str(), O_RDWR);
  ASSERT_GE(w, 0);
  ASSERT_EQ(::write(w, "abc", 3), 3);
  ASSERT_TRUE(readWholeFile(path("fifo"), &got).ok());
  EXPECT_EQ(got, "abc");
  ASSERT_TRUE(readWholeFile(path("fifo"), &got).ok());  // drained: nothing waits
  EXPECT_EQ(got, "");
  ::close(w);

  // A socket is never opened.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string sockPath = path("sock");
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  Status s = readWholeFile(sockPath, &got);
  EXPECT_EQ(s.text(), "open " + sockPath + ": not a regular file");
  ::close(sock);

  // Devices, also behind a link, are never opened: opening one can act on it.
  ASSERT_EQ(::symlink("/dev/zero", path("zero").c_str()), 0);
  s = readWholeFile(path("zero"), &got);
  EXPECT_EQ(s.text(), "open " + path("zero") + ": not a regular file");
  EXPECT_EQ(got, "");
  s = readWholeFile("/dev/null", &got);
  EXPECT_EQ(s.text(), "open /dev/null: not a regular file");
}

// A file past the bound fails before a byte of it is read or held; one at
// the bound is read.
TEST_F(FsTest, ReadWholeFileBound) {
  for (off_t size : {off_t{kMaxFileBytes} + 1, off_t{64} << 30}) {
    int fd = ::open(path("big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: no disk space used
    ::close(fd);
    std::string got = "old";
    Status s = readWholeFile(path("big"), &got);
    EXPECT_EQ(s.errnum(), EFBIG) << size;
    EXPECT_EQ(s.text(), "read " + path("big") + ": file too large");
    EXPECT_EQ(got, "");
  }
  ASSERT_EQ(::truncate(path("big").c_str(), off_t{kMaxFileBytes}), 0);
  std::string got;
  ASSERT_TRUE(readWholeFile(path("big"), &got).ok());
  EXPECT_EQ(got.size(), kMaxFileBytes);
}

TEST_F(FsTest, CreateExclusiveWritesNewFileWithMode) {
  ScopedUmask mask(022);
  ASSERT_TRUE(createExclusive(path("k"), "secret", 0600).ok());
  std::string got;
  ASSERT_TRUE(readWholeFile(path("k"), &got).ok());
  EXPECT_EQ(got, "secret");
  struct stat st;
  ASSERT_EQ(::stat(path("k").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ScopedUmask tighter(077);
  ASSERT_TRUE(createExclusive(path("m"), "", 0644).ok());
  ASSERT_EQ(::stat(path("m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(FsTest, CreateExclusiveNeverReplaces) {
  write("k", "first");
  Status s = createExclusive(path("k"), "second", 0600);
  EXPECT_EQ(s.errnum(), EEXIST);
  EXPECT_EQ(s.text(), "open " + path("k") + ": file exists");
  std::string got;
  ASSERT_TRUE(readWholeFile(path("k"), &got).ok());
  EXPECT_EQ(got, "first");

  // Not even through a dangling link, whose target stays absent.
  ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
  EXPECT_EQ(createExclusive(path("link"), "x", 0600).errnum(), EEXIST);
  EXPECT_FALSE(std::filesystem::exists(path("target")));

  EXPECT_EQ(createExclusive(path("none/k"), "x", 0600).errnum(), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(path("none")));
  EXPECT_EQ(createExclusive(path("z") + std::string("\0", 1), "x", 0600).errnum(), EINVAL);
}

// A write that fails part-way leaves no file behind.
TEST_F(FsTest, CreateExclusiveRemovesPartialFile) {
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore = {}, oldAction;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &oldAction), 0);
  struct rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status s = createExclusive(path("k"), std::string(100, 'x'), 0600);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  ASSERT_EQ(::sigaction(SIGXFSZ, &oldAction, nullptr), 0);

  EXPECT_EQ(s.errnum(), EFBIG);
  EXPECT_EQ(s.text(), "write " + path("k") + ": file too large");
  EXPECT_FALSE(std::filesystem::exists(path("k")));
  // Nor its temporary file; the next attempt finds the path free.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(createExclusive(path("k"), "x", 0600).ok());
}

// The temporary files a killed store left of a name go with the next store
// of that name; other files stay, and so does the temporary file of a store
// still running (it holds the folder's lock).
TEST_F(FsTest, CreateExclusiveRemovesLeftoversOfKilledStores) {
  const std::string left = temporaryName("k", "12345678");
  const std::string others[] = {temporaryName("other", "12345678"), ".k.1234567.partial",
                                ".k.12345678.partial.x", "k.12345678.partial"};
  write(left, "part");
  for (const std::string& name : others) write(name, "x");

  // A store running meanwhile: its lock keeps every leftover in place.
  const int held = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  ASSERT_TRUE(createExclusive(path("k"), "first", 0600).ok());
  EXPECT_TRUE(std::filesystem::exists(path(left)));
  ::close(held);

  ASSERT_EQ(::unlink(path("k").c_str()), 0);
  ASSERT_TRUE(createExclusive(path("k"), "second", 0600).ok());
  EXPECT_FALSE(std::filesystem::exists(path(left)));
  for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
  std::string got;
  ASSERT_TRUE(readWholeFile(path("k"), &got).ok());
  EXPECT_EQ(got, "second");
}

TEST(TemporaryNameTest, Form) {
  EXPECT_EQ(temporaryName("ExternalKey.vqkf", std::string(8, '\0')),
            ".ExternalKey.vqkf.AAAAAAAA.partial");
  const std::string name = temporaryName("k", "\x01\xff\x3e\x3f\x40\x7f\x80\xc0");
  EXPECT_TRUE(isTemporaryName(name, "k")) << name;
  EXPECT_FALSE(isTemporaryName(name, "kk"));
  EXPECT_FALSE(isTemporaryName("k", "k"));
  EXPECT_FALSE(isTemporaryName(".k.ABCD-FGH.partial", "k"));
}

// A temporary folder holding a file "a" (content "A") and a folder "d".
class ZeroBytePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(writeWholeFile(dir_ + "/a", "A", 0644).ok());
    ASSERT_TRUE(mkdirAll(dir_ + "/d", 0755).ok());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The path dir/<before>, a zero byte, then <after>: cut at the zero byte it
  // would name dir/<before>.
  std::string withZero(const std::string& before, const std::string& after) const {
    return dir_ + "/" + before + std::string(1, '\0') + after;
  }
  std::string dir_;
};

TEST_F(ZeroBytePathTest, EveryCallRefusesWithInvalidArgument) {
  std::vector<DirEntry> entries;
  std::string contents;
  struct Case {
    const char* name;
    std::function<Status()> call;
  };
  const Case kCases[] = {
      {"statPath", [&] { return statPath(withZero("a", "")); }},
      {"listDir", [&] { return listDir(withZero("d", "x"), &entries); }},
      {"readWholeFile", [&] { return readWholeFile(withZero("a", "/../a"), &contents); }},
      {"createExclusive", [&] { return createExclusive(withZero("new", ".key"), "k", 0600); }},
      {"writeWholeFile", [&] { return writeWholeFile(withZero("a", "b"), "changed", 0644); }},
      {"mkdirAll", [&] { return mkdirAll(withZero("m", "/n"), 0755); }},
      {"removePath", [&] { return removePath(withZero("a", "b")); }},
      {"removePath folder", [&] { return removePath(withZero("d", "")); }},
  };
  for (const Case& c : kCases) {
    Status s = c.call();
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.errnum(), EINVAL) << c.name;
    EXPECT_NE(s.text().find("invalid argument"), std::string::npos) << c.name << ": " << s.text();
  }
  // Nothing was made, changed or removed at the names cut at the zero byte.
  EXPECT_TRUE(contents.empty());
  EXPECT_TRUE(entries.empty());
  ASSERT_TRUE(readWholeFile(dir_ + "/a", &contents).ok());
  EXPECT_EQ(contents, "A");
  EXPECT_TRUE(statPath(dir_ + "/d").ok());
  EXPECT_TRUE(statPath(dir_ + "/new").isNotFound());
  EXPECT_TRUE(statPath(dir_ + "/m").isNotFound());
}

// A parent may hand over pipes with O_NONBLOCK set on them: reads and writes
// wait for the other side instead of failing with EAGAIN.
TEST(NonBlockingPipeTest, ReadFullAndWriteAllWait) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  std::thread late([w = fds[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(writeAll(w, "abcd").ok());
  });
  char got[4];
  Status s = readFull(fds[0], got, sizeof got);
  late.join();
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(std::string(got, sizeof got), "abcd");

  // Far more than the pipe holds, with a reader that drains it slowly.
  const std::string big(1 << 20, 'x');
  std::string drained;
  std::thread reader([r = fds[0], &drained, total = big.size()] {
    char buf[8192];
    while (drained.size() < total) {
      ssize_t n = ::read(r, buf, sizeof buf);
      if (n > 0) drained.append(buf, static_cast<size_t>(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  s = writeAll(fds[1], big);
  reader.join();
  EXPECT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(drained.size(), big.size());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace engine::os
