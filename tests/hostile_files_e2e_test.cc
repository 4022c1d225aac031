// SPDX-License-Identifier: MIT
// Files and programs that would make the engine hold, open or send more than
// it should: huge (sparse) files, devices, endless child output, replies the
// browsers drop, folder paths that lead elsewhere or are long.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine_runner.h"
#include "fakes/fake_bin.h"
#include "json.h"
#include "reply.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

constexpr char kRecord[] = R"({"url":"https://a.example","label":"A","credentials":"s"})";
constexpr char kFailedKey[] = "{\n  \"value\": \"Failed to get external key.\"\n}";
constexpr char kNull[] = "null";

std::string search(const std::string& directory) {
  return frame(R"({"cmd":"GetCredentials","url":"https://a.example","directory":")" + directory +
               R"("})");
}
std::string getKey(const std::string& directory) {
  return frame(R"({"cmd":"GetExternalKey","directory":")" + directory + R"("})");
}

// The engine started with an empty tmpfs over /proc, in a mount namespace
// that only it sees. Exit status 99: no such namespace can be made here.
// A sanitized engine's run-time library needs the rest of /proc (its own
// environment, its maps): there the tmpfs only covers the folder of the
// engine's own descriptors (the shell's process becomes the engine's).
void hideProc(RunOptions* o) {
  o->program = "/usr/bin/unshare";
  const std::string over = kSanitized ? "/proc/$$/fd" : "/proc";
  o->args = {"-m", "sh", "-c", "mount -t tmpfs none " + over + " || exit 99\nexec \"$0\"",
             ENGINE_PATH};
}

// A file of size bytes that takes no disk space.
void sparse(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, size), 0) << path;
  ::close(fd);
}

RunResult runWith(const std::string& request, std::vector<std::string> args = {},
                  size_t memoryLimit = 0) {
  RunOptions o;
  o.args = std::move(args);
  o.stdinBytes = request;
  o.memoryLimit = memoryLimit;
  return runEngine(o);
}

// A 64 GiB file is a read failure ("file too large"), handled as any other:
// the search replies null, the key reply is the failure text. Nothing is
// allocated for it, also under a memory limit far below its size.
TEST(HostileFilesTest, HugeFileIsAReadFailure) {
  TempDir dir;
  fs::create_directory(dir.path() + "/creds");
  dir.write("creds/a.json", kRecord);
  sparse(dir.path() + "/creds/b.json", off_t{64} << 30);
  sparse(dir.path() + "/ExternalKey.vqkf", off_t{64} << 30);
  const size_t limit = kSanitized || underValgrind() ? 0 : size_t{512} << 20;

  RunResult r = runWith(search(dir.path() + "/creds"), {}, limit);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(unframe(r.out), kNull);

  r = runWith(getKey(dir.path()), {"-v"}, limit);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(unframe(r.out), kFailedKey);
  EXPECT_NE(plainLog(r.err).find("DBG Failed to get external key: read " + dir.path() +
                                 "/ExternalKey.vqkf: file too large\n"),
            std::string::npos)
      << r.err;
}

// Files at the bound are read and sent; when the memory runs out on the way,
// the engine ends with a fatal "out of memory" line and status 1, never an
// abort (and, with no core file, nothing of what it held reaches the disk).
TEST(HostileFilesTest, OutOfMemoryIsAFatalLine) {
  if (kSanitized || underValgrind()) GTEST_SKIP() << "a memory limit cannot apply here";
  TempDir dir;
  // Invalid UTF-8 throughout: every byte is written as six in the reply.
  dir.write("ExternalKey.vqkf", std::string(size_t{48} << 20, '\xff'));
  // The engine under test, and the statically linked one, which brings its
  // own allocation functions.
  std::vector<std::string> engines = {ENGINE_PATH};
#ifdef ENGINE_STATIC_PATH
  if (std::string(ENGINE_STATIC_PATH) != ENGINE_PATH) engines.push_back(ENGINE_STATIC_PATH);
#endif
  for (const std::string& engine : engines) {
    SCOPED_TRACE(engine);
    RunOptions o;
    o.program = engine;
    o.stdinBytes = getKey(dir.path());
    o.memoryLimit = size_t{200} << 20;
    RunResult r = runEngine(o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(plainLog(r.err).find("FTL out of memory\n"), std::string::npos) << r.err;
  }
}

// A child that prints more than the bound: the run fails, GetPaths replies
// null with its notice, and the child still runs to its end.
TEST(HostileFilesTest, ChildOutputPastTheBound) {
  FakeBin bin;
  bin.install("find", "find");
  TempDir dir;
  sparse(dir.path() + "/out", (off_t{64} << 20) + 1);
  RunOptions o;
  o.stdinBytes = frame(R"({"cmd":"GetPaths"})");
  o.env = {{"PATH", bin.pathVar()},
           {"FAKE_RECORD", bin.record()},
           {"FAKE_STDOUT", dir.path() + "/out"}};
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(unframe(r.out), "{\n  \"path\": null\n}");
  EXPECT_EQ(r.err, "Error: output too large\n");
}

// Devices are never opened, also behind a link: the search fails (null), the
// key read fails with "not a regular file".
TEST(HostileFilesTest, DevicesAreNeverOpened) {
  TempDir dir;
  fs::create_directory(dir.path() + "/creds");
  dir.write("creds/a.json", kRecord);
  fs::create_symlink("/dev/null", dir.path() + "/creds/b");
  RunResult r = runWith(search(dir.path() + "/creds"));
  EXPECT_EQ(unframe(r.out), kNull);

  fs::create_symlink("/dev/null", dir.path() + "/ExternalKey.vqkf");
  r = runWith(getKey(dir.path()), {"-v"});
  EXPECT_EQ(unframe(r.out), kFailedKey);
  EXPECT_NE(plainLog(r.err).find("DBG Failed to get external key: open " + dir.path() +
                                 "/ExternalKey.vqkf: not a regular file\n"),
            std::string::npos)
      << r.err;
}

// An entry swapped between a regular file and a link to a device while the
// search runs: the device is never opened, whichever the engine meets. The
// device is a node of the test's own (the same device as /dev/null), so its
// opens can be watched without the rest of the system's. Each case runs in a
// folder only its owner can change or in one anyone can, with the system's
// /proc or with an empty one in its place (a mount namespace of the engine's
// own), where a checked file cannot be reopened through its descriptor.
struct SwapCase {
  const char* name;
  mode_t folderMode;
  bool hideProc;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class DeviceSwapTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(DeviceSwapTest, DeviceSwappedInDuringTheSearchIsNeverOpened) {
  NEEDS_ROOT();  // making a device node, mounting over /proc
  const SwapCase& c = GetParam();
  TempDir dir;
  const std::string& d = dir.path();
  const std::string device = d + "/null";
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << std::strerror(errno);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
  fs::create_directories(d + "/creds");
  fs::create_directories(d + "/stage");
  ASSERT_EQ(::chmod((d + "/creds").c_str(), c.folderMode), 0);
  ASSERT_EQ(::chmod((d + "/stage").c_str(), c.folderMode), 0);
  const std::string entry = d + "/creds/a";

  // Renames keep a name at the entry at every moment: the file, then the link.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      dir.write("stage/file", kRecord);
      ::rename((d + "/stage/file").c_str(), entry.c_str());
      (void)!::symlink(device.c_str(), (d + "/stage/link").c_str());
      ::rename((d + "/stage/link").c_str(), entry.c_str());
    }
  });
  bool opened = false;
  bool skipped = false;
  size_t runs = 0;
  char events[4096];
  for (; runs < 300 && !opened; ++runs) {
    RunOptions o;
    o.stdinBytes = search(d + "/creds");
    if (c.hideProc) hideProc(&o);
    RunResult r = runEngine(o);
    if (r.exitCode == 99) {
      skipped = true;
      break;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::optional<std::string> body = unframe(r.out);  // the record, or null
    EXPECT_TRUE(body && (*body == kNull || body->find("https://a.example") != std::string::npos))
        << r.out;
    opened = ::read(watch, events, sizeof events) > 0;
  }
  stop = true;
  swapper.join();
  ::close(watch);
  if (skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_FALSE(opened) << "the device was opened in search " << runs;
}

INSTANTIATE_TEST_SUITE_P(HostileFilesTest, DeviceSwapTest,
                         ::testing::Values(SwapCase{"OwnersFolder", 0700, false},
                                           SwapCase{"OpenFolder", 0777, false},
                                           SwapCase{"OwnersFolderWithoutProc", 0700, true},
                                           SwapCase{"OpenFolderWithoutProc", 0777, true}),
                         [](const ::testing::TestParamInfo<SwapCase>& info) {
                           return std::string(info.param.name);
                         });

// Without /proc the engine still reads the files of a folder only their owner
// can change, and refuses what it cannot tell apart from a device there: a
// link, or any entry of a folder that anyone can change.
TEST(HostileFilesTest, SearchWithoutProc) {
  NEEDS_ROOT();  // mounting over /proc
  struct Case {
    const char* what;
    mode_t folderMode;
    bool link;
    const char* reply;  // null: the record
  };
  const Case kCases[] = {
      {"owner's folder", 0700, false, nullptr},
      {"owner's folder, a link to a record", 0700, true, kNull},
      {"folder anyone can change", 0777, false, kNull},
      {"folder its group can change", 0770, false, kNull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string& d = dir.path();
    fs::create_directories(d + "/creds");
    ASSERT_EQ(::chmod((d + "/creds").c_str(), c.folderMode), 0);
    if (c.link) {
      dir.write("record", kRecord);
      fs::create_symlink(d + "/record", d + "/creds/a");
    } else {
      dir.write("creds/a", kRecord);
    }
    RunOptions o;
    o.stdinBytes = search(d + "/creds");
    hideProc(&o);
    RunResult r = runEngine(o);
    if (r.exitCode == 99) GTEST_SKIP() << "no private mount namespace here: " << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.reply) {
      EXPECT_EQ(unframe(r.out), std::string(c.reply));
    } else {
      EXPECT_EQ(unframe(r.out),
                "[\n  {\n    \"url\": \"https://a.example\",\n    \"label\": \"A\",\n"
                "    \"credentials\": \"s\"\n  }\n]");
    }
  }
}

// The search reads the files of the folder it listed: a ".." after a link
// leads where the system says, not where the text says, and a long folder
// path plus a long name is no failure.
TEST(HostileFilesTest, SearchReadsWhatItListed) {
  TempDir dir;
  const std::string& d = dir.path();
  fs::create_directories(d + "/elsewhere/sub");
  fs::create_directories(d + "/elsewhere/credX");
  fs::create_directories(d + "/credX");
  fs::create_directory_symlink(d + "/elsewhere/sub", d + "/lnk");
  dir.write("elsewhere/credX/r.json", R"({"url":"https://a.example","label":"listed"})");
  dir.write("credX/r.json", R"({"url":"https://a.example","label":"other"})");
  RunResult r = runWith(search(d + "/lnk/../credX"));
  EXPECT_EQ(unframe(r.out),
            "[\n  {\n    \"url\": \"https://a.example\",\n    \"label\": \"listed\",\n"
            "    \"credentials\": \"\"\n  }\n]");

  // A folder path of about 3,900 bytes and a name of 250: together past the
  // system's path limit.
  std::string deep = d;
  while (deep.size() < 3900) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  int folder = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  int f = ::openat(folder, std::string(250, 'n').c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(f, 0);
  ASSERT_EQ(::write(f, kRecord, sizeof kRecord - 1), static_cast<ssize_t>(sizeof kRecord - 1));
  ::close(f);
  ::close(folder);
  r = runWith(search(deep));
  EXPECT_EQ(unframe(r.out),
            "[\n  {\n    \"url\": \"https://a.example\",\n    \"label\": \"A\",\n"
            "    \"credentials\": \"s\"\n  }\n]");
}

// A reply the browsers will drop (over 1 MiB) is still sent, with a warning
// shown at the default level; one at the limit gets none.
TEST(HostileFilesTest, ReplyOverTheBrowserLimitIsFlagged) {
  TempDir dir;
  dir.write("ExternalKey.vqkf", std::string((1 << 20) + 100, 'k'));
  RunResult r = runWith(getKey(dir.path()));
  EXPECT_EQ(r.exitCode, 0);
  std::optional<std::string> body = unframe(r.out);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), size_t{(1 << 20) + 100 + 17});
  EXPECT_EQ(plainLog(r.err), "WRN Reply of 1048693 bytes exceeds the 1048576-byte limit of the "
                             "browsers, which will drop it\n");

  dir.write("ExternalKey.vqkf", std::string((1 << 20) - 17, 'k'));
  r = runWith(getKey(dir.path()));
  EXPECT_EQ(r.out.size(), size_t{4 + (1 << 20)});
  EXPECT_EQ(r.err, "");
}

constexpr char kTooLargeLine[] =
    "ERR The records found make a reply of more than 1048576 bytes, the limit of the browsers: "
    "replying null\n";

// One matching record of 50 MiB, hard-linked 39 times into the searched
// folder (51 MB on disk): the search holds no more than one such record, stops
// there, and replies null with a line that says why, within a memory limit
// far below the 39 records, and quickly.
TEST(HostileFilesTest, SearchOfManyLinksToABigRecordIsBounded) {
  TempDir dir;
  fs::create_directory(dir.path() + "/creds");
  const std::string big = R"({"url":"https://a.example","label":"A","credentials":")" +
                          std::string(size_t{50} << 20, 's') + "\"}";
  const std::string first = dir.write("creds/r00.json", big);
  for (int i = 1; i < 39; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/creds/r%02d.json", i);
    ASSERT_EQ(::link(first.c_str(), (dir.path() + name).c_str()), 0) << std::strerror(errno);
  }
  const size_t limit = kSanitized || underValgrind() ? 0 : size_t{400} << 20;
  RunResult r = runWith(search(dir.path() + "/creds"), {}, limit);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, frame(kNull));
  EXPECT_EQ(plainLog(r.err), kTooLargeLine);
}

// A reply of exactly the browsers' 1 MiB is sent byte for byte; one byte more
// and the reply is null, with the line.
TEST(HostileFilesTest, SearchReplyAtTheBrowserLimit) {
  TempDir dir;
  fs::create_directory(dir.path() + "/creds");
  const auto recordFile = [](const Content& c) {
    return R"({"url":")" + c.url + R"(","label":")" + c.label + R"(","credentials":")" +
           c.credentials + "\"}";
  };
  Content a{"https://a.example/1", "A", ""};
  Content b{"https://a.example/2", "B<&>", ""};
  const size_t empty = toJson(ContentList{{a, b}}).size();
  a.credentials.assign((size_t{1} << 20) - empty - 1, 'a');
  for (size_t extra : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(extra);
    b.credentials.assign(1 + extra, 'b');
    dir.write("creds/a.json", recordFile(a));
    dir.write("creds/b.json", recordFile(b));
    RunResult r = runWith(search(dir.path() + "/creds"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (extra == 0) {
      const std::string want = toJson(ContentList{{a, b}});
      ASSERT_EQ(want.size(), size_t{1} << 20);
      EXPECT_TRUE(r.out == frame(want)) << r.out.size();
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, frame(kNull));
      EXPECT_EQ(plainLog(r.err), kTooLargeLine);
    }
  }
}

}  // namespace
}  // namespace engine::test
