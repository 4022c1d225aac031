// SPDX-License-Identifier: MIT
// Storing and reading the key files through the real engine.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine_runner.h"

namespace engine::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kExists = "File already exists, skipping creation.";

std::string store(const std::string& cmd, const std::string& directory, const std::string& key) {
  return frame(R"({"cmd":")" + cmd + R"(","directory":")" + directory + R"(","key":")" + key +
               R"("})");
}

std::string get(const std::string& directory) {
  return frame(R"({"cmd":"GetExternalKey","directory":")" + directory + R"("})");
}

// The reply text of a single-value reply, or a marker when out is not one.
std::string value(const RunResult& r) {
  std::optional<std::string> body = unframe(r.out);
  if (!body) return "<no reply: " + r.out + ">";
  return *body;
}
std::string response(const std::string& text) { return "{\n  \"value\": \"" + text + "\"\n}"; }

RunResult run(const std::string& input, bool verbose = false, uid_t uid = 0,
              const std::string& cwd = "") {
  RunOptions o;
  o.stdinBytes = input;
  if (verbose) o.args = {"-v"};
  o.uid = uid;
  o.gid = uid != 0 ? unprivilegedGid() : 0;
  o.cwd = cwd;
  return runEngine(o);
}

// The error text of the fatal line with this message, with the double quotes
// that a value holding spaces is written in removed; "<none>" when no such line.
std::string fatalError(const RunResult& r, const std::string& message) {
  const std::string log = plainLog(r.err);
  const std::string start = "FTL " + message + " error=";
  size_t at = log.find(start);
  if (at == std::string::npos) return "<none>";
  std::string text = log.substr(at + start.size(), log.find('\n', at) - at - start.size());
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(KeyFilesTest, StoringTwiceKeepsTheFirstKey) {
  TempDir t;
  for (const char* cmd : {"ExportExternalKey", "ExportExtensionKey"}) {
    const std::string file = t.path() + "/" + (std::string(cmd) == "ExportExternalKey"
                                                   ? "ExternalKey.vqkf"
                                                   : "ExtensionKey.vqkf");
    // The new file is private to its owner, even under the usual umask 022.
    RunOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "umask 022; exec \"$0\" -v", ENGINE_PATH};
    o.stdinBytes = store(cmd, t.path(), "first-secret");
    RunResult first = runEngine(o);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "") << cmd;  // a stored key gets no reply
    EXPECT_THAT(first.err, Not(HasSubstr("first-secret")));
    EXPECT_EQ(readFile(file), "first-secret");
    EXPECT_EQ(modeOf(file), 0600u) << cmd;

    RunResult second = run(store(cmd, t.path(), "second-secret"), true);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(value(second), response(kExists));
    EXPECT_THAT(plainLog(second.err), HasSubstr(std::string("INF ") + kExists + "\n"));
    EXPECT_THAT(second.err, Not(HasSubstr("second-secret")));
    EXPECT_EQ(readFile(file), "first-secret");
  }
  // Without -v the skipped store logs nothing.
  RunResult quiet = run(store("ExportExternalKey", t.path(), "x"));
  EXPECT_EQ(value(quiet), response(kExists));
  EXPECT_EQ(quiet.err, "");
}

TEST(KeyFilesTest, StoreOutcomes) {
  TempDir t;
  std::filesystem::create_directories(t.path() + "/taken/ExternalKey.vqkf");
  std::filesystem::create_directories(t.path() + "/b");
  t.write("plain", "x");
  struct Case {
    std::string what, directory;
    int exitCode;
    std::string reply;    // "" for none
    std::string fatal;    // the fatal message, "" for none
    std::string error;    // its error text
  };
  const Case kCases[] = {
      {"a folder in the way", t.path() + "/taken", 0, response(kExists), "", ""},
      {"a missing folder is not created", t.path() + "/missing", 1, "", "Error creating the file",
       "open " + t.path() + "/missing/ExternalKey.vqkf: no such file or directory"},
      {"a folder text that names a file", t.path() + "/plain", 1, "",
       "Failed to check if file exists",
       "stat " + t.path() + "/plain/ExternalKey.vqkf: not a directory"},
      {"a .. part is passed on uncleaned, so a must exist", t.path() + "/a/../b", 1, "",
       "Error creating the file",
       "open " + t.path() + "/a/../b/ExternalKey.vqkf: no such file or directory"},
  };
  for (const Case& c : kCases) {
    RunResult r = run(store("ExportExternalKey", c.directory, "the-key"), true);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(r.out.empty() ? "" : value(r), c.reply) << c.what;
    if (!c.fatal.empty()) {
      EXPECT_EQ(fatalError(r, c.fatal), c.error) << c.what;
    }
    EXPECT_THAT(r.err, Not(HasSubstr("the-key"))) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(t.path() + "/missing"));
  EXPECT_FALSE(std::filesystem::exists(t.path() + "/b/ExternalKey.vqkf"));

  // Once a exists, a/../b stores into b.
  std::filesystem::create_directories(t.path() + "/a");
  RunResult r = run(store("ExportExternalKey", t.path() + "/a/../b/", "k2"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(t.path() + "/b/ExternalKey.vqkf"), "k2");
}

// Permission failures that root would not see.
TEST(KeyFilesTest, PermissionFailuresAsUnprivilegedUser) {
  NEEDS_ROOT();  // files of root's that another user may not reach
  const uid_t nobody = unprivilegedUid();
  if (nobody == 0) GTEST_SKIP() << "no unprivileged account";
  TempDir t;
  std::filesystem::create_directories(t.path() + "/locked/inner");
  ::chmod((t.path() + "/locked").c_str(), 0700);  // no search permission for others
  std::filesystem::create_directories(t.path() + "/readonly");  // 0755, owned by root
  t.write("readonly/ExternalKey.vqkf", "");
  ::chmod((t.path() + "/readonly/ExternalKey.vqkf").c_str(), 0600);

  RunResult r = run(store("ExportExternalKey", t.path() + "/locked/inner", "k"), false, nobody);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fatalError(r, "Failed to check if file exists"),
            "stat " + t.path() + "/locked/inner/ExternalKey.vqkf: permission denied");

  r = run(store("ExportExtensionKey", t.path() + "/readonly", "k"), false, nobody);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fatalError(r, "Error creating the file"),
            "open " + t.path() + "/readonly/ExtensionKey.vqkf: permission denied");
  EXPECT_FALSE(std::filesystem::exists(t.path() + "/readonly/ExtensionKey.vqkf"));

  // An empty folder text stores in the root folder, which nobody may write.
  r = run(frame(R"({"cmd":"ExportExternalKey"})"), false, nobody);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(fatalError(r, "Error creating the file"), "open /ExternalKey.vqkf: permission denied");

  // Reading a key file the user may not read.
  r = run(get(t.path() + "/readonly"), true, nobody);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(value(r), response("Failed to get external key."));
  EXPECT_THAT(plainLog(r.err), HasSubstr("DBG Failed to get external key: open " + t.path() +
                                         "/readonly/ExternalKey.vqkf: permission denied\n"));
}

// A store that runs out of room leaves no partial file that would block the
// next store. The folder is a 64 KiB tmpfs in a private mount namespace.
// A key of many megabytes (the body read in many pieces, the key decoded over
// the body itself) is stored byte for byte, whatever it holds and wherever it
// stands among the members.
TEST(KeyFilesTest, LargeKeysAreStoredExactly) {
  const size_t size = size_t{9} << 20;
  std::string plain(size, 'k');
  for (size_t i = 0; i < size; i += 4099) plain[i] = static_cast<char>('A' + i % 26);
  // A JSON form with escapes (not \", which the request's own unescaping
  // turns into a plain quote first), and the bytes the file must hold.
  std::string escaped;
  std::string decoded;
  while (decoded.size() < size) {
    escaped += R"(line\n\u00e9\\\/\u0022\ud83d\ude00)";
    decoded += "line\n\xc3\xa9\\/\"\xf0\x9f\x98\x80";
  }
  struct Case {
    const char* what;
    std::string body;  // with DIR in place of the folder
    std::string want;
  };
  const Case kCases[] = {
      {"plain, last", R"({"cmd":"ExportExternalKey","directory":"DIR","key":")" + plain + R"("})",
       plain},
      {"plain, first", R"({"key":")" + plain + R"(","directory":"DIR","cmd":"ExportExternalKey"})",
       plain},
      {"escapes and UTF-8", R"({"cmd":"ExportExternalKey","key":")" + escaped +
                                R"(","directory":"DIR"})",
       decoded},
      {"twice: the last wins", R"({"cmd":"ExportExternalKey","key":")" + plain +
                                   R"(","directory":"DIR","key":"short"})",
       "short"},
  };
  for (const Case& c : kCases) {
    TempDir t;
    std::string body = c.body;
    body.replace(body.find("DIR"), 3, t.path());
    RunResult r = run(frame(body));
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    const std::string stored = readFile(t.path() + "/ExternalKey.vqkf").value_or("<no file>");
    EXPECT_EQ(stored.size(), c.want.size()) << c.what;
    EXPECT_TRUE(stored == c.want) << c.what;
  }
}

TEST(KeyFilesTest, NoTruncatedFileWhenTheDiskIsFull) {
  NEEDS_ROOT();  // mounting a tmpfs
  TempDir t;
  const std::string dir = t.path() + "/small";
  std::filesystem::create_directories(dir);
  const std::string listing = t.path() + "/listing";
  // The tmpfs lives only as long as the namespace, so the folder is listed
  // from inside it, after the engine has ended.
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99\n"
      "\"$2\" -v; rc=$?\n"
      "ls -A \"$1\" > \"$3\"\n"
      "exit $rc\n";
  auto storeIn = [&](const std::string& key) {
    RunOptions o;
    o.program = "/usr/bin/unshare";
    o.args = {"-m", "sh", "-c", script, "sh", dir, ENGINE_PATH, listing};
    o.stdinBytes = store("ExportExternalKey", dir, key);
    return runEngine(o);
  };
  RunResult r = storeIn(std::string(static_cast<size_t>(256) * 1024, 'k'));
  if (r.exitCode == 99) GTEST_SKIP() << "no private mount namespace here: " << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fatalError(r, "Error creating the file"),
            "write " + dir + "/ExternalKey.vqkf: no space left on device");
  EXPECT_EQ(readFile(listing), "");

  // The same set-up with a key that fits keeps the file: the listing sees it.
  r = storeIn("small");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(listing), "ExternalKey.vqkf\n");
  // Nothing reached the real folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Starts the engine on the request in requestFile with its output on the
// null device; with fileSizeLimit, no file it writes may grow past that many
// bytes (the system ends it with SIGXFSZ at the limit).
pid_t startStore(const std::string& requestFile, rlim_t fileSizeLimit) {
  const std::string engine = ENGINE_PATH;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(requestFile.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (fileSizeLimit != RLIM_INFINITY) {
      const struct rlimit limit = {fileSizeLimit, fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    char* const argv[] = {const_cast<char*>(engine.c_str()), nullptr};
    ::execv(engine.c_str(), argv);
    ::_exit(127);
  }
  return pid;
}

// A store ended at any byte (by a file-size limit, or killed at any moment)
// leaves either no key or the whole key. The next store then stores the
// whole key, or finds it there whole; the key read back is the key; and
// nothing else stays in the folder.
TEST(KeyFilesTest, StoreEndedAtAnyByteLeavesNoKeyOrTheWholeKey) {
  const size_t size = size_t{8} << 20;
  std::string key(size, 'k');
  for (size_t i = 0; i < size; i += 4093) key[i] = static_cast<char>('A' + i % 26);
  TempDir t;
  const std::string dir = t.path() + "/keys";
  const std::string file = dir + "/ExternalKey.vqkf";
  const std::string requestFile = t.write("request", store("ExportExternalKey", dir, key));

  // Ended by a file-size limit at these offsets, or killed after these waits.
  struct Ending {
    rlim_t limit;
    int killAfterMicros;  // < 0: not killed
  };
  std::vector<Ending> endings;
  for (rlim_t at : {rlim_t{0}, rlim_t{1}, rlim_t{4095}, rlim_t{4096}, rlim_t{65537},
                    rlim_t{1} << 20, rlim_t{size / 2}, rlim_t{size - 1}}) {
    endings.push_back({at, -1});
  }
  for (int micros = 0; micros <= 60000; micros += 5000) endings.push_back({RLIM_INFINITY, micros});

  for (const Ending& e : endings) {
    SCOPED_TRACE("file size limit " + std::to_string(e.limit) + ", killed after " +
                 std::to_string(e.killAfterMicros) + " us");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const pid_t pid = startStore(requestFile, e.limit);
    ASSERT_GT(pid, 0);
    if (e.killAfterMicros >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(e.killAfterMicros));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (e.killAfterMicros < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
    const std::optional<std::string> left = readFile(file);
    if (left) {
      EXPECT_TRUE(*left == key) << "a key of " << left->size() << " bytes stayed";
    }

    RunResult again = run(frame(readFile(requestFile).value_or("").substr(4)));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(value(again), left ? response(kExists) : "<no reply: >");
    RunResult read = run(get(dir));
    EXPECT_TRUE(value(read) == response(key)) << value(read).substr(0, 80);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"ExternalKey.vqkf"});
  }
}

TEST(KeyFilesTest, GetExternalKey) {
  TempDir t;
  std::filesystem::create_directories(t.path() + "/b");
  t.write("b/ExternalKey.vqkf", "key-text\n");
  t.write("ExternalKey.vqkf", "in-working-folder\xff");
  struct Case {
    std::string what, directory, cwd, reply;
  };
  const Case kCases[] = {
      {"the content unchanged, line feed included", t.path() + "/b", "", "key-text\\n"},
      {"the path is cleaned: a need not exist", t.path() + "/a/../b/", "", "key-text\\n"},
      {"a relative folder", "b", t.path(), "key-text\\n"},
      {"an empty folder reads the working folder", "", t.path(), "in-working-folder\\ufffd"},
      {"a missing file", t.path() + "/none", "", "Failed to get external key."},
      {"a folder where the file should be", t.path() + "/isdir", "", "Failed to get external key."},
  };
  std::filesystem::create_directories(t.path() + "/isdir/ExternalKey.vqkf");
  for (const Case& c : kCases) {
    RunResult r = run(get(c.directory), false, 0, c.cwd);
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(value(r), response(c.reply)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;  // the failure is a debug line only
  }
  RunResult r = run(get(t.path() + "/isdir"), true);
  EXPECT_EQ(value(r), response("Failed to get external key."));
  EXPECT_THAT(plainLog(r.err), HasSubstr("DBG Failed to get external key: read " + t.path() +
                                         "/isdir/ExternalKey.vqkf: is a directory\n"));
}

// A named pipe at the key path gives its current (empty) text at once.
TEST(KeyFilesTest, GetExternalKeyFromAPipeDoesNotWait) {
  TempDir t;
  ASSERT_EQ(::mkfifo((t.path() + "/ExternalKey.vqkf").c_str(), 0600), 0);
  RunOptions o;
  o.stdinBytes = get(t.path());
  o.timeoutSeconds = 10;
  RunResult r = runEngine(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(value(r), response(""));
}

}  // namespace
}  // namespace engine::test
