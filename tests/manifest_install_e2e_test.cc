// SPDX-License-Identifier: MIT
// -i run by the real engine as an unprivileged user with a temporary HOME:
// what it writes, where, with which ids and modes, and what it refuses.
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

TEST_F(ManifestTest, InstallWritesThreeManifestsInOrder) {
  RunResult r = run({"-i", "-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string moz = expectedManifest(exe_, "allowed_extensions", builtInMoz());
  const std::string chr = expectedManifest(exe_, "allowed_origins", builtInOrigins());
  EXPECT_EQ(read(home_ + kFirefox + "/" + kFile), moz);
  EXPECT_EQ(read(home_ + kChrome + "/" + kFile), chr);
  EXPECT_EQ(read(home_ + kChromium + "/" + kFile), chr);  // byte-identical to Chrome's
  // Each message ends in a line feed, so an empty line follows each log line.
  EXPECT_EQ(plainLog(r.err), "INF Created manifest " + home_ + kFirefox + "/" + kFile + "\n\n" +
                                 "INF Created manifest " + home_ + kChrome + "/" + kFile + "\n\n" +
                                 "INF Created manifest " + home_ + kChromium + "/" + kFile + "\n\n");
  for (const char* folder : {kFirefox, kChrome, kChromium}) {
    EXPECT_EQ(modeOf(home_ + folder), 0755u) << folder;
    EXPECT_EQ(modeOf(home_ + folder + "/" + kFile), 0644u) << folder;
    EXPECT_EQ(namesIn(home_ + folder), std::vector<std::string>{kFile}) << folder;
  }
  EXPECT_EQ(modeOf(home_ + "/.config"), 0755u);

  // Without -v nothing is logged.
  r = run({"-i"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(ManifestTest, AppendedAndRepeatedIds) {
  const std::string firstChrome(build_info::kChrAllow[0]);
  const std::string firstMoz(build_info::kMozAllow[0]);
  RunResult r = run({"-c", "pppppppppppppppppppppppppppppppp", "-m", "x@y.invalid", "-i", "-c",
                     firstChrome, "-m", firstMoz, "-m", "x@y.invalid"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> origins = builtInOrigins();
  origins.push_back("chrome-extension://pppppppppppppppppppppppppppppppp/");
  origins.push_back("chrome-extension://" + firstChrome + "/");
  std::vector<std::string> moz = builtInMoz();
  moz.insert(moz.end(), {"x@y.invalid", firstMoz, "x@y.invalid"});
  EXPECT_EQ(read(home_ + kFirefox + "/" + kFile),
            expectedManifest(exe_, "allowed_extensions", moz));
  EXPECT_EQ(read(home_ + kChrome + "/" + kFile), expectedManifest(exe_, "allowed_origins", origins));
  EXPECT_EQ(read(home_ + kChromium + "/" + kFile),
            expectedManifest(exe_, "allowed_origins", origins));
}

// The lists are written afresh: an id the manifest there allowed that is not
// given again is named in a warning (shown without -v) with how to keep it,
// also when the manifest is damaged beyond JSON; ids given again are not.
TEST_F(ManifestTest, RewriteWarnsOfEachDroppedId) {
  const std::string own = "pppppppppppppppppppppppppppppppp";
  ASSERT_EQ(run({"-i", "-c", own, "-m", "first@y.invalid", "-m", "second@y.invalid"}).exitCode, 0);
  RunResult same = run({"-i", "-c", own, "-m", "first@y.invalid", "-m", "second@y.invalid"});
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_EQ(same.err, "");

  // Chromium's manifest damaged by hand: its id is still found in the text.
  const std::string chromium = home_ + kChromium + "/" + kFile;
  std::ofstream(chromium) << "{\"name\": \"" << kName << "\",, \"allowed_origins\": "
                          << "[\"chrome-extension://" << own << "/\"";
  giveAwayAll();
  RunResult r = run({"-i", "-m", "second@y.invalid"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string keep = ", which the new manifest drops; to keep it, run -i again with ";
  const std::string tail = ", or register with vaultquillctl register, which keeps the ids a "
                           "manifest allowed";
  EXPECT_EQ(logLines(r),
            (std::vector<std::string>{
                "WRN " + home_ + kFirefox + "/" + kFile + " allowed extension first@y.invalid" +
                    keep + "-m first@y.invalid" + tail,
                "WRN " + home_ + kChrome + "/" + kFile + " allowed extension " + own + keep +
                    "-c " + own + tail,
                "WRN " + chromium + " allowed extension " + own + keep + "-c " + own + tail}))
      << r.err;
}

TEST_F(ManifestTest, InstallTwiceRewritesAndKeepsMode) {
  ASSERT_EQ(run({"-i", "-m", "first@y.invalid"}).exitCode, 0);
  const std::string mozFile = home_ + kFirefox + "/" + kFile;
  ASSERT_EQ(::chmod(mozFile.c_str(), 0600), 0);
  RunResult r = run({"-i"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(mozFile), expectedManifest(exe_, "allowed_extensions", builtInMoz()));
  EXPECT_EQ(modeOf(mozFile), 0600u);
  for (const char* folder : {kFirefox, kChrome, kChromium}) {
    EXPECT_EQ(namesIn(home_ + folder), std::vector<std::string>{kFile}) << folder;
  }
}

// The manifest names the executable by its absolute, cleaned path, however
// the engine was started.
TEST_F(ManifestTest, ExecutablePathForms) {
  const std::string tool = home_ + "/opt/tool";
  fs::create_directories(tool + "/bin");
  fs::copy_file(exe_, tool + "/engine");
  for (const char* started : {"./engine", "bin/../engine"}) {
    RunOptions o;
    o.program = started;  // resolved against the working folder below
    o.args = {"-i"};
    o.env["HOME"] = home_;
    o.cwd = tool;
    o.uid = uid_;
    o.gid = gid_;
    RunResult r = runEngine(o);
    ASSERT_EQ(r.exitCode, 0) << started << ": " << r.err;
    EXPECT_EQ(read(home_ + kChromium + "/" + kFile),
              expectedManifest(tool + "/engine", "allowed_origins", builtInOrigins()))
        << started;
  }
}

// Without a usable HOME the "~" stays, and the folders appear below the
// working folder under a folder literally named "~".
TEST_F(ManifestTest, EmptyOrUnsetHomeKeepsTilde) {
  for (bool unset : {false, true}) {
    SCOPED_TRACE(unset ? "HOME unset" : "HOME empty");
    RunOptions o;
    o.program = exe_;
    o.args = {"-i", "-v"};
    o.env["HOME"] = unset ? std::nullopt : std::optional<std::string>("");
    o.cwd = home_;
    o.uid = uid_;
    o.gid = gid_;
    RunResult r = runEngine(o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(plainLog(r.err).find("INF Created manifest ~" + std::string(kFirefox) + "/" + kFile),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read(home_ + "/~" + kChrome + "/" + kFile),
              expectedManifest(exe_, "allowed_origins", builtInOrigins()));
    fs::remove_all(home_ + "/~");
  }
}

TEST_F(ManifestTest, FailuresAreFatal) {
  struct Case {
    const char* what;
    std::string blocker;  // made before -i (a file, or a folder with ".d" at the end)
    const char* message;
    std::vector<std::string> written;  // manifests present afterwards
  };
  const Case kCases[] = {
      // A file where a folder must go: nothing is written.
      {"file in the way", "/.mozilla", "Failed to create manifest directory", {}},
      // Firefox is written first, then the Chrome folder fails: Chromium is never reached.
      {"chrome folder", "/.config/google-chrome", "Failed to create manifest directory",
       {kFirefox}},
      // A folder where the Chromium manifest goes: it cannot be written.
      {"manifest is a folder", std::string(kChromium) + "/" + kFile + ".d",
       "Failed to write manifest file", {kFirefox, kChrome}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_ + "/.mozilla");
    fs::remove_all(home_ + "/.config");
    std::string blocker = home_ + c.blocker;
    if (blocker.ends_with(".d")) {
      fs::create_directories(blocker.substr(0, blocker.size() - 2) + "/sub");
    } else {
      fs::create_directories(fs::path(blocker).parent_path());
      std::ofstream(blocker) << "x";
    }
    giveAwayAll();
    RunResult r = run({"-i", "-v"});
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = logLines(r);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(std::string("FTL ") + c.message + " ", 0), 0u) << r.err;
    for (const char* folder : {kFirefox, kChrome, kChromium}) {
      const bool want = std::find(c.written.begin(), c.written.end(), folder) != c.written.end();
      EXPECT_EQ(fs::is_regular_file(home_ + folder + "/" + kFile), want) << folder;
    }
  }
}

// The macOS folder table, per user, from the test copy of the engine.
TEST_F(ManifestTest, MacosLayoutPerUser) {
  const std::string& macosEngine = macosExe_;
  const std::string support = home_ + "/Library/Application Support";
  const std::string firefox = support + "/Mozilla/NativeMessagingHosts";
  const std::string chrome = support + "/Google/Chrome/NativeMessagingHosts";
  const std::string chromium = support + "/Chromium/NativeMessagingHosts";
  RunResult r = run({"-i", "-v"}, macosEngine);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(firefox + "/" + kFile),
            expectedManifest(macosEngine, "allowed_extensions", builtInMoz()));
  const std::string chr = expectedManifest(macosEngine, "allowed_origins", builtInOrigins());
  EXPECT_EQ(read(chrome + "/" + kFile), chr);
  EXPECT_EQ(read(chromium + "/" + kFile), chr);
  EXPECT_EQ(plainLog(r.err), "INF Created manifest " + firefox + "/" + kFile + "\n\n" +
                                 "INF Created manifest " + chrome + "/" + kFile + "\n\n" +
                                 "INF Created manifest " + chromium + "/" + kFile + "\n\n");
  EXPECT_FALSE(fs::exists(home_ + "/.mozilla"));

  r = run({"-u", "-v"}, macosEngine);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string want;
  for (const std::string& folder : {chrome, chromium, firefox}) {
    want += "INF Removed manifest file :" + folder + "/" + kFile + "\n\n";
    want += "INF Removed directory " + folder + "\n\n";
  }
  EXPECT_EQ(plainLog(r.err), want);
  EXPECT_EQ(namesIn(support), (std::vector<std::string>{"Chromium", "Google", "Mozilla"}));
}

// Whatever stands at a manifest path that is not a regular file counts as no
// file: a link is replaced, never written through, and a named pipe neither
// blocks -i nor takes the text. Write permission for group and others goes.
TEST_F(ManifestTest, ManifestPathHoldsOddObjects) {
  for (const char* folder : {kFirefox, kChrome, kChromium}) fs::create_directories(home_ + folder);
  const std::string target = home_ + "/target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, home_ + kFirefox + "/" + kFile);
  ASSERT_EQ(::mkfifo((home_ + kChrome + "/" + kFile).c_str(), 0644), 0);
  std::ofstream(home_ + kChromium + "/" + kFile) << "old";
  ASSERT_EQ(::chmod((home_ + kChromium + "/" + kFile).c_str(), 0666), 0);
  giveAwayAll();

  RunResult r = run({"-i"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(target), "keep");
  for (const char* folder : {kFirefox, kChrome, kChromium}) {
    const std::string path = home_ + folder + "/" + kFile;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << folder;
    EXPECT_EQ(modeOf(path), 0644u) << folder;
    EXPECT_EQ(namesIn(home_ + folder), std::vector<std::string>{kFile}) << folder;
  }
  EXPECT_EQ(read(home_ + kChromium + "/" + kFile),
            expectedManifest(exe_, "allowed_origins", builtInOrigins()));
}

// A per-user -i warns about an executable that other users could replace,
// and goes on.
TEST_F(ManifestTest, WarnsAboutAReplaceableExecutable) {
  ASSERT_EQ(::chmod((tmp_.path() + "/bin").c_str(), 0777), 0);
  RunResult r = run({"-i"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(plainLog(r.err), "WRN The executable can be replaced by other users error=\"" +
                                 tmp_.path() + "/bin: writable by group or others\"\n");
  EXPECT_EQ(read(home_ + kFirefox + "/" + kFile),
            expectedManifest(exe_, "allowed_extensions", builtInMoz()));
}

// A home folder of 60,000 path parts is a clean failure, not a crash.
TEST_F(ManifestTest, VeryDeepHomeIsAFailure) {
  std::string deep = home_;
  for (int i = 0; i < 60000; ++i) deep += "/a";
  RunOptions o;
  o.args = {"-i"};
  o.program = exe_;
  o.env["HOME"] = deep;
  o.cwd = home_;
  o.uid = uid_;
  o.gid = gid_;
  RunResult r = runEngine(o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 1);
  const std::string log = plainLog(r.err);
  EXPECT_EQ(log.rfind("FTL Failed to create manifest directory error=", 0), 0u) << log.substr(0, 300);
  EXPECT_NE(log.find("file name too long"), std::string::npos);
  EXPECT_EQ(namesIn(home_), std::vector<std::string>{});
}

}  // namespace
}  // namespace engine::test
