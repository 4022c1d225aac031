// SPDX-License-Identifier: MIT
#include "handlers/credentials.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>


namespace engine {
namespace {

// One entry of a folder to search: a file with its text, a sub-folder, a
// symbolic link to a target, or a named pipe.
struct Entry {
  enum Kind { kFile, kFolder, kLink, kFifo } kind;
  std::string name;
  std::string text;  // the file's text, or the link's target
};
Entry file(std::string name, std::string text) { return {Entry::kFile, std::move(name), std::move(text)}; }
Entry folder(std::string name) { return {Entry::kFolder, std::move(name), ""}; }
Entry link(std::string name, std::string target) {
  return {Entry::kLink, std::move(name), std::move(target)};
}
Entry fifo(std::string name) { return {Entry::kFifo, std::move(name), ""}; }

// Lists compare through their reply text, which also shows a difference well.
std::string text(const ContentList& list) { return toJson(list); }

constexpr const char* kRecordA = R"({"url":"https://a.example","label":"A","credentials":"ca"})";
constexpr const char* kRecordB = R"({"url":"https://b.example","label":"B","credentials":"cb"})";
const Content kContentA{"https://a.example", "A", "ca"};
const Content kContentB{"https://b.example", "B", "cb"};

class CredentialSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-cred-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds a fresh folder "d" holding the entries and returns its path.
  std::string build(const std::vector<Entry>& entries) {
    std::string d = dir_ + "/d" + std::to_string(n_++);
    std::filesystem::create_directory(d);
    for (const Entry& e : entries) {
      const std::string p = d + "/" + e.name;
      switch (e.kind) {
        case Entry::kFile: std::ofstream(p, std::ios::binary) << e.text; break;
        case Entry::kFolder: std::filesystem::create_directory(p); break;
        case Entry::kLink: std::filesystem::create_symlink(e.text, p); break;
        case Entry::kFifo: EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
      }
    }
    return d;
  }

  std::string dir_;
  int n_ = 0;
};

TEST_F(CredentialSearchTest, Cases) {
  struct Case {
    std::string what;
    std::string url;
    std::vector<Entry> entries;
    ContentList want;
    std::vector<std::string> notices;
  };
  const std::string kUrl = "https://a.example";
  const std::vector<Case> kCases = {
      {"one record, a text file that does not match, a sub-folder",
       kUrl,
       {file("rec", kRecordA), file("notes", "plain text"), folder("x")},
       std::vector<Content>{kContentA},
       {"x"}},
      {"a matching text that is not JSON nulls the whole reply",
       kUrl,
       {file("a", kRecordA), file("b", "see https://a.example")},
       std::nullopt,
       {}},
      {"the failure ends the scan: later folders get no notice",
       kUrl,
       {file("a", "https://a.example"), folder("b")},
       std::nullopt,
       {}},
      {"empty url matches every file", "", {file("a", kRecordA), file("b", kRecordB)},
       std::vector<Content>{kContentA, kContentB}, {}},
      {"empty url and an empty file", "", {file("a", kRecordA), file("b", "")}, std::nullopt, {}},
      {"no match is null, not an empty list", "https://c.example",
       {file("a", kRecordA), folder("f")}, std::nullopt, {"f"}},
      {"empty folder", "", {}, std::nullopt, {}},
      {"letter case counts", "https://A.example", {file("a", kRecordA)}, std::nullopt, {}},
      {"an escaped solidus does not match", "https://x.example/p",
       {file("a", R"({"url":"https:\/\/x.example\/p"})")}, std::nullopt, {}},
      {"the address anywhere in the text matches", "needle",
       {file("a", R"({"label":"needle","url":"u"})"), file("b", R"({"needle":1})")},
       std::vector<Content>{{"u", "needle", ""}, {}}, {}},
      {"sorted by name bytes: B before a, b after a", kUrl,
       {file("b", kRecordA), file("a", R"({"url":"https://a.example","label":"2"})"),
        file("B", R"({"url":"https://a.example","label":"1"})")},
       std::vector<Content>{{kUrl, "1", ""}, {kUrl, "2", ""}, kContentA}, {}},
      {"dot files are searched", kUrl, {file(".hidden", kRecordA)},
       std::vector<Content>{kContentA}, {}},
      {"keys in capitals", kUrl,
       {file("a", R"({"URL":"https://a.example","LABEL":"L","CREDENTIALS":"C"})")},
       std::vector<Content>{{kUrl, "L", "C"}}, {}},
      {"url twice, then null", kUrl, {file("a", R"({"url":"https://a.example","url":null})")},
       std::vector<Content>{{kUrl, "", ""}}, {}},
      {"a null file", "", {file("a", "null")}, std::vector<Content>{{}}, {}},
      {"two objects fail", kUrl, {file("a", std::string(kRecordA) + kRecordA)}, std::nullopt, {}},
      {"a byte-order mark fails", kUrl, {file("a", "\xef\xbb\xbf" + std::string(kRecordA))},
       std::nullopt, {}},
      {"a number in a field fails", kUrl, {file("a", R"({"url":"https://a.example","label":1})")},
       std::nullopt, {}},
      {"a link to a file is read through", kUrl, {file("real", kRecordB), link("a", "../d0/a")},
       std::vector<Content>{kContentA}, {}},
      {"a link to a folder counts as a file and fails", "", {folder("sub"), link("l", "sub")},
       std::nullopt, {}},
      {"a dangling link fails", "", {link("l", "missing")}, std::nullopt, {}},
      {"a fifo is read without waiting", kUrl, {file("a", kRecordA), fifo("p")},
       std::vector<Content>{kContentA}, {}},
      {"an empty url meets the fifo's empty text", "", {fifo("p")}, std::nullopt, {}},
      {"folders only", "", {folder("Z"), folder("a")}, std::nullopt, {"Z", "a"}},
  };
  // The first case's folder holds the target of the link case.
  build({file("a", kRecordA)});
  for (const Case& c : kCases) {
    const std::string d = build(c.entries);
    std::vector<std::string> notices;
    ContentList got = std::vector<Content>{};  // must end absent where nothing is found
    (void)getCredentials(c.url, d, &got, [&](std::string_view n) { notices.emplace_back(n); });
    EXPECT_EQ(text(got), text(c.want)) << c.what;
    EXPECT_EQ(notices, c.notices) << c.what;
  }
}

TEST_F(CredentialSearchTest, Failures) {
  const std::string d = build({file("f", "x")});
  struct Case {
    std::string directory;
    int errnum;
  };
  const Case kCases[] = {
      {"", ENOENT},
      {d + "/missing", ENOENT},
      {d + "/f", ENOTDIR},
      {d + std::string("\0", 1), EINVAL},
  };
  for (const Case& c : kCases) {
    ContentList got = std::vector<Content>{};
    Status s = getCredentials("", c.directory, &got, nullptr);
    EXPECT_EQ(s.errnum(), c.errnum) << c.directory << ": " << s.text();
    EXPECT_FALSE(got.has_value()) << c.directory;
  }
  // A read failure is returned as it is.
  const std::string z = build({link("z", "/dev/zero")});
  ContentList got;
  EXPECT_EQ(getCredentials("x", z, &got, nullptr).text(), "open " + z + "/z: not a regular file");
}

// With a bound, the search stops at the record that takes the reply past it:
// a reply of exactly the bound is whole, one byte more gives no list, and
// the entries after that record are not visited.
TEST_F(CredentialSearchTest, ReplyBound) {
  const std::string d = build({file("a", kRecordA), file("b", kRecordB), folder("c")});
  const uint64_t whole = toJson(ContentList{{kContentA, kContentB}}).size();
  struct Case {
    uint64_t maxReply;
    bool reached;
    ContentList want;
    std::vector<std::string> notices;
  };
  const Case kCases[] = {
      {whole, false, std::vector<Content>{kContentA, kContentB}, {"c"}},
      {whole - 1, true, std::nullopt, {}},
      {toJson(ContentList{{kContentA}}).size() - 1, true, std::nullopt, {}},
  };
  for (const Case& c : kCases) {
    ReplyBound bound{c.maxReply};
    ContentList got;
    std::vector<std::string> notices;
    Status s = getCredentials("example", d, &got, [&](std::string_view n) { notices.emplace_back(n); },
                              &bound);
    EXPECT_EQ(s.ok(), !c.reached) << c.maxReply;
    EXPECT_EQ(bound.reached, c.reached) << c.maxReply;
    EXPECT_EQ(text(got), text(c.want)) << c.maxReply;
    EXPECT_EQ(notices, c.notices) << c.maxReply;
  }
}

// A relative folder is taken relative to the working folder, and the path of
// each entry is joined and cleaned.
TEST_F(CredentialSearchTest, RelativeFolder) {
  build({file("a", kRecordA)});
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  ContentList got;
  Status s = getCredentials("", "./x/../d0/", &got, nullptr);
  std::filesystem::current_path(old);
  EXPECT_EQ(s.errnum(), ENOENT);  // the folder itself is listed as given: x must exist
  std::filesystem::create_directory(dir_ + "/x");
  std::filesystem::current_path(dir_);
  s = getCredentials("", "./x/../d0/", &got, nullptr);
  std::filesystem::current_path(old);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(text(got), text(std::vector<Content>{kContentA}));
}

}  // namespace
}  // namespace engine
