// SPDX-License-Identifier: MIT
// Searching a folder for credential records through the real engine.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine_runner.h"

namespace engine::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string request(const std::string& url, const std::string& directory) {
  return frame(R"({"cmd":"GetCredentials","url":")" + url + R"(","directory":")" + directory +
               R"("})");
}

RunResult run(const std::string& input, const std::string& cwd = "", bool verbose = false) {
  RunOptions o;
  o.stdinBytes = input;
  o.cwd = cwd;
  if (verbose) o.args = {"-v"};
  o.timeoutSeconds = 20;
  return runEngine(o);
}

std::string body(const RunResult& r) {
  std::optional<std::string> b = unframe(r.out);
  return b ? *b : "<no reply: " + r.out + ">";
}

// The reply text of a list of records given as {url, label, credentials}.
std::string records(const std::vector<std::vector<std::string>>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "  {\n    \"url\": \"" + list[i][0] + "\",\n    \"label\": \"" + list[i][1] +
           "\",\n    \"credentials\": \"" + list[i][2] + "\"\n  }";
  }
  return out + "\n]";
}

constexpr const char* kUrl = "https://a.example";
constexpr const char* kRecordA = R"({"url":"https://a.example","label":"A","credentials":"sa"})";
constexpr const char* kRecordB = R"({"url":"https://b.example","label":"B","credentials":"sb"})";

// One entry of the searched folder.
struct Entry {
  enum Kind { kFile, kFolder, kLink, kFifo } kind;
  std::string name;
  std::string text;  // a file's text, or a link's target
};

std::string build(const TempDir& t, const std::string& name, const std::vector<Entry>& entries) {
  std::string d = t.path() + "/" + name;
  std::filesystem::create_directories(d);
  for (const Entry& e : entries) {
    const std::string p = d + "/" + e.name;
    switch (e.kind) {
      case Entry::kFile: t.write(name + "/" + e.name, e.text); break;
      case Entry::kFolder: std::filesystem::create_directories(p); break;
      case Entry::kLink: std::filesystem::create_symlink(e.text, p); break;
      case Entry::kFifo: EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
    }
  }
  return d;
}

TEST(CredentialsTest, Search) {
  TempDir t;
  const std::string target = build(t, "target", {{Entry::kFile, "rec", kRecordA}});
  struct Case {
    std::string what, url;
    std::vector<Entry> entries;
    std::string reply;
    std::string err;  // the folder notices, the whole of stderr
  };
  const Case kCases[] = {
      {"one record, a non-matching text file, a sub-folder", kUrl,
       {{Entry::kFile, "rec", kRecordA}, {Entry::kFile, "notes", "just text"},
        {Entry::kFolder, "x", ""}},
       records({{kUrl, "A", "sa"}}), "Directory: x\n"},
      {"folders in name-byte order, each noticed by name", "nothing",
       {{Entry::kFolder, "a", ""}, {Entry::kFolder, "B", ""}, {Entry::kFolder, ".d", ""}},
       "null", "Directory: .d\nDirectory: B\nDirectory: a\n"},
      {"records in name-byte order: B before a before b", kUrl,
       {{Entry::kFile, "b", R"({"url":"https://a.example","label":"3"})"},
        {Entry::kFile, "a", R"({"url":"https://a.example","label":"2"})"},
        {Entry::kFile, "B", R"({"url":"https://a.example","label":"1"})"}},
       records({{kUrl, "1", ""}, {kUrl, "2", ""}, {kUrl, "3", ""}}), ""},
      {"a matching non-JSON file nulls the whole reply, and the scan stops", kUrl,
       {{Entry::kFile, "a", kRecordA}, {Entry::kFile, "b", "see https://a.example"},
        {Entry::kFolder, "c", ""}},
       "null", ""},
      {"empty url matches every file", "",
       {{Entry::kFile, "a", kRecordA}, {Entry::kFile, "b", kRecordB}},
       records({{kUrl, "A", "sa"}, {"https://b.example", "B", "sb"}}), ""},
      {"empty url and a text that is not a record", "",
       {{Entry::kFile, "a", kRecordA}, {Entry::kFile, "b", "text"}}, "null", ""},
      {"keys in capitals", kUrl,
       {{Entry::kFile, "a", R"({"URL":"https://a.example","LABEL":"L","CREDENTIALS":"C"})"}},
       records({{kUrl, "L", "C"}}), ""},
      {"url twice, the second null", kUrl,
       {{Entry::kFile, "a", R"({"url":"https://a.example","url":null,"label":"x"})"}},
       records({{kUrl, "x", ""}}), ""},
      {"a null file", "", {{Entry::kFile, "a", "null"}}, records({{"", "", ""}}), ""},
      {"letter case counts", "https://A.EXAMPLE", {{Entry::kFile, "a", kRecordA}}, "null", ""},
      {"the address anywhere, other members skipped", "needle",
       {{Entry::kFile, "a", R"({"other":["needle",1],"label":"<&>"})"}},
       records({{"", "\\u003c\\u0026\\u003e", ""}}), ""},
      {"two objects in one file", kUrl,
       {{Entry::kFile, "a", std::string(kRecordA) + "\n" + kRecordA}}, "null", ""},
      {"a link to a record file is read through it", kUrl,
       {{Entry::kLink, "l", target + "/rec"}}, records({{kUrl, "A", "sa"}}), ""},
      {"a link to a folder is no folder: its read fails", kUrl,
       {{Entry::kFile, "a", kRecordA}, {Entry::kLink, "l", target}}, "null", ""},
      {"a dangling link fails", kUrl, {{Entry::kLink, "l", "missing"}}, "null", ""},
      {"a named pipe holds no text and does not match", kUrl,
       {{Entry::kFile, "a", kRecordA}, {Entry::kFifo, "p", ""}}, records({{kUrl, "A", "sa"}}), ""},
      {"a named pipe meets an empty url and fails", "", {{Entry::kFifo, "p", ""}}, "null", ""},
      {"a link to an endless device fails at its bound", kUrl,
       {{Entry::kFile, "a", kRecordA}, {Entry::kLink, "z", "/dev/zero"}}, "null", ""},
      {"an empty folder", "", {}, "null", ""},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const std::string d = build(t, "case" + std::to_string(n++), c.entries);
    RunOptions o;
    o.stdinBytes = request(c.url, d);
    o.timeoutSeconds = 20;
    RunResult r = runEngine(o);
    EXPECT_FALSE(r.timedOut) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(body(r), c.reply) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST(CredentialsTest, FolderFailuresGiveNull) {
  TempDir t;
  t.write("file", kRecordA);
  ASSERT_EQ(::mkfifo((t.path() + "/fifo").c_str(), 0600), 0);
  const std::string kDirs[] = {t.path() + "/missing", t.path() + "/file", "/dev/null",
                               t.path() + "/fifo"};
  for (const std::string& d : kDirs) {
    RunResult r = run(request(kUrl, d));
    EXPECT_EQ(r.exitCode, 0) << d;
    EXPECT_EQ(body(r), "null") << d;
    EXPECT_EQ(r.err, "") << d;
  }
  // A relative folder is found from the working folder.
  build(t, "rel", {{Entry::kFile, "a", kRecordA}});
  RunResult r = run(request(kUrl, "rel"), t.path());
  EXPECT_EQ(body(r), records({{kUrl, "A", "sa"}}));
}

// A socket in the folder cannot be opened, so the search fails at once.
TEST(CredentialsTest, SocketInTheFolder) {
  TempDir t;
  const std::string d = build(t, "d", {{Entry::kFile, "a", kRecordA}});
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  const std::string p = d + "/s";
  ASSERT_LT(p.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  RunResult r = run(request(kUrl, d));
  ::close(sock);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(body(r), "null");
}

// Neither the records found nor a failing file's text reach the log.
TEST(CredentialsTest, RecordsNeverLogged) {
  TempDir t;
  const std::string d =
      build(t, "d", {{Entry::kFile, "a", kRecordA}, {Entry::kFolder, "sub", ""}});
  RunResult r = run(request(kUrl, d), "", true);
  EXPECT_EQ(body(r), records({{kUrl, "A", "sa"}}));
  EXPECT_THAT(r.err, HasSubstr("Directory: sub\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("\"sa\"")));
  EXPECT_THAT(r.err, Not(HasSubstr("credentials")));
}

// Permission failures that root would not see end the search with null.
TEST(CredentialsTest, PermissionFailuresAsUnprivilegedUser) {
  NEEDS_ROOT();  // files of root's that another user may not read
  const uid_t nobody = unprivilegedUid();
  if (nobody == 0) GTEST_SKIP() << "no unprivileged account";
  TempDir t;
  const std::string unreadable = build(t, "f", {{Entry::kFile, "a", kRecordA},
                                                {Entry::kFile, "b", kRecordB},
                                                {Entry::kFolder, "c", ""}});
  ::chmod((unreadable + "/b").c_str(), 0600);
  const std::string unlistable = build(t, "u", {{Entry::kFile, "a", kRecordA}});
  ::chmod(unlistable.c_str(), 0711);  // searchable, not readable
  const std::string unsearchable = build(t, "s", {{Entry::kFile, "a", kRecordA}});
  ::chmod(unsearchable.c_str(), 0744);  // readable, not searchable
  struct Case {
    std::string what, directory, url;
  };
  const Case kCases[] = {
      {"an unreadable file, even one that would not match", unreadable, kUrl},
      {"a folder that cannot be listed", unlistable, ""},
      {"a folder whose entries cannot be reached", unsearchable, ""},
  };
  for (const Case& c : kCases) {
    RunOptions o;
    o.stdinBytes = request(c.url, c.directory);
    o.uid = nobody;
    o.gid = unprivilegedGid();
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(body(r), "null") << c.what;
    EXPECT_EQ(r.err, "") << c.what;  // the scan stopped before the sub-folder c
  }
  // As root the same unreadable folder gives the match.
  if (::getuid() == 0) {
    EXPECT_EQ(body(run(request(kUrl, unreadable))), records({{kUrl, "A", "sa"}}));
  }
}

}  // namespace
}  // namespace engine::test
