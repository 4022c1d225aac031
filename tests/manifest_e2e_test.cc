// SPDX-License-Identifier: MIT
// -i and -u run by the real engine: as an unprivileged user with a temporary
// HOME, or as root inside a private mount namespace whose system folders are
// throw-away overlays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "build_info.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

const std::string kName(build_info::kHostIdentifier);
const std::string kFile = kName + ".json";

// The linux per-user folders below HOME, in writing order.
const char* const kFirefox = "/.mozilla/native-messaging-hosts";
const char* const kChrome = "/.config/google-chrome/NativeMessagingHosts";
const char* const kChromium = "/.config/chromium/NativeMessagingHosts";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The manifest text as the browsers expect it: hand-written here, so that a
// change in the writer shows up.
std::string expectedManifest(const std::string& exe, const std::string& listKey,
                             const std::vector<std::string>& items) {
  std::string out = "{\n  \"name\": " + quoted(kName) +
                    ",\n  \"description\": \"Find HTTP Servers in the .local domain using "
                    "Zeroconf\",\n  \"path\": " +
                    quoted(exe) + ",\n  \"type\": \"stdio\",\n  " + quoted(listKey) + ": [";
  for (size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "\n    " : ",\n    ") + quoted(items[i]);
  }
  out += items.empty() ? "]\n}" : "\n  ]\n}";
  return out;
}

std::vector<std::string> builtInMoz() {
  return {std::begin(build_info::kMozAllow), std::end(build_info::kMozAllow)};
}
std::vector<std::string> builtInOrigins() {
  std::vector<std::string> out;
  for (std::string_view id : build_info::kChrAllow) {
    out.push_back("chrome-extension://" + std::string(id) + "/");
  }
  return out;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The lines of the plain log (colours and times removed).
std::vector<std::string> logLines(const RunResult& r) {
  std::vector<std::string> out;
  std::string log = plainLog(r.err);
  size_t start = 0;
  while (start < log.size()) {
    size_t nl = log.find('\n', start);
    out.push_back(log.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A temporary HOME owned by the user the engine runs as; never root's.
class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::getuid() == 0) {
      uid_ = unprivilegedUid();
      gid_ = unprivilegedGid();
      if (uid_ == 0) GTEST_SKIP() << "no unprivileged account to run -i as";
    }
    oldMask_ = ::umask(022);
    home_ = tmp_.path() + "/home";
    fs::create_directory(home_);
    giveAway(home_);
    // The engine runs from a copy in the temporary folder: the build folder
    // may lie where the unprivileged user cannot reach it (e.g. below /root).
    fs::create_directory(tmp_.path() + "/bin");
    exe_ = tmp_.path() + "/bin/vaultquill-engine";
    fs::copy_file(ENGINE_PATH, exe_);
    macosExe_ = tmp_.path() + "/bin/vaultquill-engine-macos-layout";
    fs::copy_file(ENGINE_MACOS_LAYOUT_PATH, macosExe_);
  }
  void TearDown() override { ::umask(oldMask_); }

  void giveAway(const std::string& path) const {
    if (uid_ != 0) {
      ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0) << path;
    }
  }

  // Hands everything below HOME to the engine's user.
  void giveAwayAll() const {
    if (uid_ == 0) return;
    giveAway(home_);
    for (const auto& e : fs::recursive_directory_iterator(home_)) giveAway(e.path().string());
  }

  RunResult run(std::vector<std::string> args, const std::string& program = "") const {
    RunOptions o;
    o.args = std::move(args);
    o.program = program.empty() ? exe_ : program;
    o.env["HOME"] = home_;
    o.cwd = home_;
    o.uid = uid_;
    o.gid = gid_;
    return runEngine(o);
  }

  static std::string read(const std::string& path) { return readFile(path).value_or("<missing>"); }

  TempDir tmp_;
  std::string home_;
  std::string exe_;       // the engine under test, as copied
  std::string macosExe_;  // its macOS-layout twin, as copied
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  mode_t oldMask_ = 0;
};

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

TEST_F(ManifestTest, UninstallRemovesManifestsAndLastFolders) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string want;
  for (const char* folder : {kChrome, kChromium, kFirefox}) {
    want += "INF Removed manifest file :" + home_ + folder + "/" + kFile + "\n\n";
    want += "INF Removed directory " + home_ + folder + "\n\n";
    EXPECT_FALSE(fs::exists(home_ + folder)) << folder;
  }
  EXPECT_EQ(plainLog(r.err), want);
  // Parents that installing created stay.
  EXPECT_EQ(namesIn(home_ + "/.config"), (std::vector<std::string>{"chromium", "google-chrome"}));
  EXPECT_TRUE(fs::is_directory(home_ + "/.mozilla"));
}

TEST_F(ManifestTest, UninstallWithNothingInstalled) {
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = logLines(r);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  const char* order[] = {kChrome, kChromium, kFirefox};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].rfind("DBG Failed to remove manifest folder ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(home_ + order[i]), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("no such file or directory"), std::string::npos) << lines[i];
  }
  // Without -v nothing is written at all.
  r = run({"-u"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(ManifestTest, UninstallLeavesAnotherHostsManifest) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  const std::string other = home_ + kChromium + "/org.example.other.json";
  { std::ofstream(other) << "{}"; }
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(namesIn(home_ + kChromium), std::vector<std::string>{"org.example.other.json"});
  EXPECT_FALSE(fs::exists(home_ + kChrome));
  EXPECT_FALSE(fs::exists(home_ + kFirefox));
  // Chrome: file and folder; Chromium: file, then the folder stays.
  const std::string log = plainLog(r.err);
  EXPECT_NE(log.find("INF Removed manifest file :" + home_ + kChromium + "/" + kFile + "\n\nDBG "
                     "Failed to remove manifest folder "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("directory not empty"), std::string::npos) << log;
  EXPECT_NE(log.find("INF Removed directory " + home_ + kFirefox), std::string::npos) << log;
}

// A failure other than "missing" while removing a folder is an error line;
// the next folder is still handled.
TEST_F(ManifestTest, UninstallFolderRemovalErrorGoesOn) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  const std::string chromiumParent = home_ + "/.config/chromium";
  std::filesystem::remove(home_ + kChromium + "/" + kFile);
  ASSERT_EQ(::chmod(chromiumParent.c_str(), 0555), 0);  // the folder cannot go
  RunResult r = run({"-u", "-v"});
  ASSERT_EQ(::chmod(chromiumParent.c_str(), 0755), 0);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = plainLog(r.err);
  EXPECT_NE(log.find("ERR Failed to remove manifest folder "), std::string::npos) << log;
  EXPECT_NE(log.find("permission denied"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(home_ + kChromium));
  EXPECT_FALSE(fs::exists(home_ + kFirefox));  // visited after Chromium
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

// A manifest path that cannot be removed (a folder with content) is fatal and
// stops the walk: the folders after it are not visited.
TEST_F(ManifestTest, UninstallRemovalFailureIsFatal) {
  ASSERT_EQ(run({"-i"}).exitCode, 0);
  const std::string chromeFile = home_ + kChrome + "/" + kFile;
  fs::remove(chromeFile);
  fs::create_directories(chromeFile + "/sub");
  giveAway(chromeFile);
  RunResult r = run({"-u", "-v"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = logLines(r);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("FTL Failed to remove manifest file ", 0), 0u) << r.err;
  EXPECT_TRUE(fs::exists(home_ + kChromium + "/" + kFile));
  EXPECT_TRUE(fs::exists(home_ + kFirefox + "/" + kFile));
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

// The start of a root shell script in a private mount namespace: /usr/lib
// and /etc become overlays on a tmpfs at scratch, so the system-wide folders
// can be written and nothing reaches the real ones, and the browsers' folders
// in them are empty tmpfs mounts, so whatever this machine has registered
// there is out of sight. Stops at the first failing step.
std::string privateSystemSetup(const std::string& scratch) {
  return "set -e\n"
         "mount -t tmpfs tmpfs '" + scratch + "'\n"
         "for d in /usr/lib /etc; do\n"
         "  n=$(echo $d | tr / _); mkdir -p '" + scratch + "'/$n/u '" + scratch + "'/$n/w\n"
         "  mount -t overlay overlay -o lowerdir=$d,upperdir='" + scratch + "'/$n/u,workdir='" +
         scratch + "'/$n/w $d\n"
         "done\n"
         "for d in /usr/lib/mozilla /etc/opt /etc/chromium; do\n"
         "  mkdir -p $d; mount -t tmpfs -o mode=755 tmpfs $d\n"
         "done\n"
         "cd /\n";
}

// Root writes the system-wide folders. This runs only inside a private mount
// namespace in which /usr/lib and /etc are overlays on a tmpfs, so nothing
// reaches the real system folders, and the browsers' folders in them are empty
// tmpfs mounts, so whatever this machine has registered is out of sight.
TEST(ManifestRootTest, SystemWideFoldersInPrivateNamespace) {
  NEEDS_ROOT();  // a private mount namespace
  TempDir scratch;
  const std::string exe = fs::canonical(ENGINE_PATH).string();
  const std::string& s = scratch.path();
  // What the machine itself holds at the three paths (a package or an earlier
  // install may have put our manifest there): it must be the same afterwards.
  const std::vector<std::string> systemManifests = {
      "/usr/lib/mozilla/native-messaging-hosts/" + kFile,
      "/etc/opt/chrome/native-messaging-hosts/" + kFile,
      "/etc/chromium/native-messaging-hosts/" + kFile};
  const auto snapshot = [](const std::string& f) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(f, ec))) return std::string("absent");
    return std::to_string(fs::last_write_time(f, ec).time_since_epoch().count()) + ":" +
           readFile(f).value_or("<unreadable>");
  };
  std::map<std::string, std::string> before;
  for (const std::string& f : systemManifests) before[f] = snapshot(f);
  // Everything below runs in the namespace; the files are printed between
  // markers so the test can compare them.
  const std::string script =
      privateSystemSetup(s) +
      "'" + exe + "' -i -v\n"
      "for f in /usr/lib/mozilla/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts "
      "/etc/chromium/native-messaging-hosts; do\n"
      "  echo \"@@$f\"; stat -c %a $f; stat -c %a $f/" + kFile + "; cat $f/" + kFile + "; echo\n"
      "done\n"
      "echo @@uninstall\n"
      "'" + exe + "' -u -v\n"
      "for d in /usr/lib/mozilla /etc/opt /etc/chromium; do ls -d $d; done\n"
      "ls -d /usr/lib/mozilla/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts "
      "/etc/chromium/native-messaging-hosts 2>/dev/null || echo gone\n";
  RunOptions o;
  o.program = "/usr/bin/unshare";
  o.args = {"-m", "--propagation", "private", "/bin/sh", "-c", script};
  RunResult r = runEngine(o);
  if (r.exitCode != 0 && r.err.find("unshare failed") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << r.err;
  }
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string moz = expectedManifest(exe, "allowed_extensions", builtInMoz());
  const std::string chr = expectedManifest(exe, "allowed_origins", builtInOrigins());
  EXPECT_EQ(r.out, "@@/usr/lib/mozilla/native-messaging-hosts\n755\n644\n" + moz + "\n" +
                       "@@/etc/opt/chrome/native-messaging-hosts\n755\n644\n" + chr + "\n" +
                       "@@/etc/chromium/native-messaging-hosts\n755\n644\n" + chr + "\n" +
                       "@@uninstall\n/usr/lib/mozilla\n/etc/opt\n/etc/chromium\ngone\n");
  const std::string log = plainLog(r.err);
  EXPECT_NE(log.find("INF Created manifest /usr/lib/mozilla/native-messaging-hosts/" + kFile +
                     "\n\nINF Created manifest /etc/opt/chrome/native-messaging-hosts/" + kFile +
                     "\n\nINF Created manifest /etc/chromium/native-messaging-hosts/" + kFile),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("INF Removed manifest file :/etc/opt/chrome/native-messaging-hosts/" + kFile +
                     "\n\nINF Removed directory /etc/opt/chrome/native-messaging-hosts\n\n"
                     "INF Removed manifest file :/etc/chromium/native-messaging-hosts/" + kFile +
                     "\n\nINF Removed directory /etc/chromium/native-messaging-hosts\n\n"
                     "INF Removed manifest file :/usr/lib/mozilla/native-messaging-hosts/" + kFile +
                     "\n\nINF Removed directory /usr/lib/mozilla/native-messaging-hosts\n\n"),
            std::string::npos)
      << log;
  // Nothing leaked out of the namespace: the real folders are as they were.
  for (const std::string& f : systemManifests) EXPECT_EQ(snapshot(f), before.at(f)) << f;
}


// Without /proc the system cannot say where the engine is: -i stops before
// writing anything. /proc is hidden in a private mount namespace only, and
// the engine runs there as the unprivileged user with a temporary HOME.
TEST(ManifestRootTest, NoExecutablePathIsFatal) {
  NEEDS_ROOT();  // a private mount namespace, and another user
  if (unprivilegedUid() == 0) GTEST_SKIP() << "no unprivileged account";
  TempDir tmp;
  const std::string home = tmp.path() + "/home";
  fs::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), unprivilegedUid(), unprivilegedGid()), 0);
  const std::string exe = tmp.path() + "/vaultquill-engine";
  fs::copy_file(ENGINE_PATH, exe);
  const std::string script =
      "mount -t tmpfs tmpfs /proc || exit 99\n"
      "cd '" + home + "'\n"
      "exec setpriv --reuid=" + std::to_string(unprivilegedUid()) +
      " --regid=" + std::to_string(unprivilegedGid()) +
      " --clear-groups env HOME='" + home + "' '" + exe + "' -i -v\n";
  RunOptions o;
  o.program = "/usr/bin/unshare";
  o.args = {"-m", "--propagation", "private", "/bin/sh", "-c", script};
  RunResult r = runEngine(o);
  if (r.exitCode == 99 || r.err.find("unshare failed") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << r.err;
  }
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = plainLog(r.err);
  // (A sanitizer build adds warnings of its own about the missing /proc.)
  EXPECT_NE(log.find("FTL Failed to retrieve executable path "), std::string::npos) << log;
  EXPECT_NE(log.find("cannot find executable path"), std::string::npos) << log;
  EXPECT_EQ(namesIn(home), std::vector<std::string>{});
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

// -u removes only a real folder: a link to another browser's folder stays,
// with every other host registered there.
TEST_F(ManifestTest, UninstallKeepsALinkedFolder) {
  fs::create_directories(home_ + kChrome);
  std::ofstream(home_ + kChrome + "/other.host.json") << "{}";
  fs::create_directories(fs::path(home_ + kChromium).parent_path());
  fs::create_directory_symlink(home_ + kChrome, home_ + kChromium);
  giveAwayAll();
  RunResult r = run({"-u"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(home_ + kChromium));
  EXPECT_EQ(namesIn(home_ + kChrome), std::vector<std::string>{"other.host.json"});

  // Emptied through the link, the folder it leads to still stays.
  fs::remove(home_ + kChrome + "/other.host.json");
  fs::remove(home_ + kChromium);
  const std::string shared = home_ + "/shared";
  fs::create_directories(shared);
  std::ofstream(shared + "/" + kFile) << "{}";
  fs::create_directory_symlink(shared, home_ + kChromium);
  giveAwayAll();
  r = run({"-u"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(home_ + kChromium));
  EXPECT_TRUE(fs::is_directory(shared));
  EXPECT_EQ(namesIn(shared), std::vector<std::string>{});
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

// Runs script as root in a private mount namespace set up by
// privateSystemSetup. Returns nullopt when there is no namespace.
std::optional<RunResult> inPrivateSystem(const std::string& script) {
  TempDir scratch;
  const std::string setup = privateSystemSetup(scratch.path()) + "set +e\n";
  RunOptions o;
  o.program = "/usr/bin/unshare";
  o.args = {"-m", "--propagation", "private", "/bin/sh", "-c", setup + script};
  RunResult r = runEngine(o);
  if (r.err.find("unshare failed") != std::string::npos) return std::nullopt;
  return r;
}

constexpr char kListSystemFolders[] =
    "for f in /usr/lib/mozilla/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts "
    "/etc/chromium/native-messaging-hosts; do\n"
    "  [ -e $f ] && stat -c '%a %n' $f $f/* 2>/dev/null\n"
    "done\n"
    "echo end\n";

// Every user's browser must read what root installs: files 0644 and new
// folders 0755 whatever root's umask.
TEST(ManifestRootTest, SystemWideModesIgnoreTheUmask) {
  NEEDS_ROOT();  // a private mount namespace
  const std::string exe = fs::canonical(ENGINE_PATH).string();
  std::optional<RunResult> r =
      inPrivateSystem("umask 077\n'" + exe + "' -i || exit 1\n" + kListSystemFolders);
  if (!r) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(r->exitCode, 0) << r->err;
  EXPECT_EQ(r->out, "755 /usr/lib/mozilla/native-messaging-hosts\n"
                    "644 /usr/lib/mozilla/native-messaging-hosts/" + kFile + "\n"
                    "755 /etc/opt/chrome/native-messaging-hosts\n"
                    "644 /etc/opt/chrome/native-messaging-hosts/" + kFile + "\n"
                    "755 /etc/chromium/native-messaging-hosts\n"
                    "644 /etc/chromium/native-messaging-hosts/" + kFile + "\nend\n");
}

// As root, -i writes nothing when someone else controls the executable or a
// manifest folder: the fatal line names the path and the reason.
TEST(ManifestRootTest, SystemWideRefusesWhatOthersCanReplace) {
  NEEDS_ROOT();  // a private mount namespace, and another user's files
  if (unprivilegedUid() == 0) GTEST_SKIP() << "no unprivileged account";
  TempDir tmp;
  const std::string folder = tmp.path() + "/nobodys";
  fs::create_directory(folder);
  const std::string exe = folder + "/vaultquill-engine";
  fs::copy_file(ENGINE_PATH, exe);
  ASSERT_EQ(::chown(folder.c_str(), unprivilegedUid(), unprivilegedGid()), 0);
  ASSERT_EQ(::chown(exe.c_str(), unprivilegedUid(), unprivilegedGid()), 0);
  std::optional<RunResult> r = inPrivateSystem("'" + exe + "' -i\necho status $?\n" +
                                               kListSystemFolders);
  if (!r) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r->out, "status 1\nend\n") << r->err;
  EXPECT_EQ(plainLog(r->err), "FTL Refusing an executable that other users can replace error=\"" +
                                  exe + ": owned by uid " + std::to_string(unprivilegedUid()) +
                                  "\"\n");

  // A root-owned executable, but a manifest folder that others can write.
  const std::string good = fs::canonical(ENGINE_PATH).string();
  r = inPrivateSystem("mkdir -p /etc/chromium/native-messaging-hosts\n"
                      "chmod 777 /etc/chromium/native-messaging-hosts\n'" +
                      good + "' -i\necho status $?\n" + kListSystemFolders);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "status 1\n777 /etc/chromium/native-messaging-hosts\nend\n") << r->err;
  EXPECT_EQ(plainLog(r->err),
            "FTL Refusing a manifest folder that other users can write "
            "error=\"/etc/chromium/native-messaging-hosts: writable by group or others\"\n");
}

// As root, -u removes nothing through a folder another user controls: with
// /etc/opt/chrome theirs and its native-messaging-hosts a link of theirs to
// a root folder, the manifest there stays, and so do the other browsers'
// (the folders are checked before anything is removed).
TEST(ManifestRootTest, UninstallRefusesWhatOthersControl) {
  NEEDS_ROOT();  // a private mount namespace, and another user's files
  if (unprivilegedUid() == 0) GTEST_SKIP() << "no unprivileged account";
  const std::string exe = fs::canonical(ENGINE_PATH).string();
  const std::string owner =
      std::to_string(unprivilegedUid()) + ":" + std::to_string(unprivilegedGid());
  std::optional<RunResult> r = inPrivateSystem(
      "mkdir -p /etc/opt/chrome /etc/vq-victim /etc/chromium/native-messaging-hosts\n"
      "echo keep > /etc/vq-victim/" + kFile + "\n"
      "echo keep > /etc/chromium/native-messaging-hosts/" + kFile + "\n"
      "ln -s /etc/vq-victim /etc/opt/chrome/native-messaging-hosts\n"
      "chown -h " + owner + " /etc/opt/chrome /etc/opt/chrome/native-messaging-hosts\n"
      "'" + exe + "' -u\necho status $?\n"
      "cat /etc/vq-victim/" + kFile + " /etc/chromium/native-messaging-hosts/" + kFile + "\n");
  if (!r) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r->out, "status 1\nkeep\nkeep\n") << r->err;
  EXPECT_EQ(plainLog(r->err), "FTL Refusing a manifest folder that other users can write "
                              "error=\"/etc/opt/chrome/native-messaging-hosts: owned by uid " +
                                  std::to_string(unprivilegedUid()) + "\"\n");
}

}  // namespace
}  // namespace engine::test
