// SPDX-License-Identifier: MIT
// "GetPaths" run through the real engine, with a stand-in find first on PATH.
#include <gtest/gtest.h>

#include "build_info.h"
#include "engine_runner.h"
#include "fakes/fake_bin.h"
#include "reply.h"

namespace engine::test {
namespace {

class GetPathsTest : public ::testing::Test {
 protected:
  GetPathsTest() { bin_.install("find", "find"); }

  // Runs GetPaths with find printing stdout and the extra settings given.
  RunResult run(const std::string& stdoutText,
                const std::map<std::string, std::optional<std::string>>& env = {}) {
    RunOptions o;
    o.stdinBytes = frame(R"({"cmd":"GetPaths"})");
    o.env = {{"PATH", bin_.pathVar()},
             {"FAKE_RECORD", bin_.record()},
             {"FAKE_STDOUT", out_.write("out", stdoutText)}};
    for (const auto& [k, v] : env) o.env[k] = v;
    return runEngine(o);
  }

  static std::string reply(std::optional<std::vector<std::string>> paths) {
    return toJson(PathReply{std::move(paths)});
  }

  FakeBin bin_;
  TempDir out_;
};

TEST_F(GetPathsTest, ListsFindOutputLineByLine) {
  const std::string dir(build_info::kVolumesDir);
  RunResult r = run(dir + "\n" + dir + "/Data\n" + dir + "/a\nb\n" + dir + "/x&y\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(bin_.args(), (std::vector<std::string>{dir, "-type", "d"}));
  std::optional<std::string> body = unframe(r.out);
  ASSERT_TRUE(body);
  // A line feed inside a name splits it; the final line feed leaves "".
  EXPECT_EQ(*body, reply(std::vector<std::string>{dir, dir + "/Data", dir + "/a", "b",
                                                   dir + "/x&y", ""}));
  EXPECT_NE(body->find("/x\\u0026y"), std::string::npos);
}

TEST_F(GetPathsTest, EmptyOutputIsOneEmptyEntry) {
  RunResult r = run("");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(unframe(r.out), reply(std::vector<std::string>{""}));
}

TEST_F(GetPathsTest, LargeOutputOnBothStreams) {
  std::string big;
  std::vector<std::string> want;
  for (int i = 0; i < 60000; ++i) {
    want.push_back("/media/volume-with-a-long-name/" + std::to_string(i));
    big += want.back() + "\n";
  }
  want.push_back("");
  RunResult r = run(big, {{"FAKE_STDERR", out_.write("err", std::string(3000000, 'e'))}});
  EXPECT_EQ(r.exitCode, 0);
  // find's own stderr never shows; the only line is the warning that the
  // browsers will drop a reply this large.
  EXPECT_EQ(plainLog(r.err), "WRN Reply of " + std::to_string(r.out.size() - 4) +
                                 " bytes exceeds the 1048576-byte limit of the browsers, which "
                                 "will drop it\n");
  EXPECT_TRUE(unframe(r.out) == reply(want)) << r.out.size() << " bytes";
}

TEST_F(GetPathsTest, FailuresReplyNullWithANotice) {
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string notice;
  };
  const Case kCases[] = {
      {{{"FAKE_EXIT", "1"}}, "Error: exit status 1\n"},
      {{{"FAKE_EXIT", "2"}, {"FAKE_STDERR", out_.write("err", "find: cannot read\n")}}, "Error: exit status 2\n"},
      {{{"FAKE_SIGNAL", "KILL"}}, "Error: signal: killed\n"},
      {{{"FAKE_SIGNAL", "TERM"}}, "Error: signal: terminated\n"},
      {{{"PATH", "/nonexistent"}}, "Error: exec: \"find\": executable file not found in $PATH\n"},
      {{{"PATH", ""}}, "Error: exec: \"find\": executable file not found in $PATH\n"},
      {{{"PATH", std::nullopt}}, "Error: exec: \"find\": executable file not found in $PATH\n"},
  };
  for (const Case& c : kCases) {
    // Printed output is dropped on failure, however much there was.
    RunResult r = run("/media\n/media/seen\n", c.env);
    EXPECT_EQ(r.exitCode, 0) << c.notice;
    EXPECT_EQ(r.err, c.notice);
    EXPECT_EQ(unframe(r.out), reply(std::nullopt)) << c.notice;
  }
}

TEST_F(GetPathsTest, NoticeShowsWhateverTheLogLevel) {
  RunOptions o;
  o.args = {"-v"};
  o.stdinBytes = frame(R"({"cmd":"GetPaths"})");
  o.env = {{"PATH", bin_.bin()}, {"FAKE_RECORD", bin_.record()}, {"FAKE_EXIT", "1"}};
  RunResult r = runEngine(o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("\nError: exit status 1\n"), std::string::npos) << r.err;
  EXPECT_EQ(unframe(r.out), reply(std::nullopt));
}

TEST_F(GetPathsTest, FindThatIsNotAProgram) {
  if (underValgrind()) GTEST_SKIP() << "valgrind reports a failed exec as exit status 127";
  FakeBin other;
  other.put("find", "\x7f\x01\x02 not a program\n", 0755);
  RunResult r = run("", {{"PATH", other.pathVar()}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Error: exec format error\n");
  EXPECT_EQ(unframe(r.out), reply(std::nullopt));
}

}  // namespace
}  // namespace engine::test
