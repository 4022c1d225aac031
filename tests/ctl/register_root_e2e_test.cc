// SPDX-License-Identifier: MIT
// vaultquillctl register and unregister run as root among links and folders
// another user (nobody) controls: nothing is written or removed outside the
// folders named, another user's home is refused for the per-user scope, and
// the flatpak root runs is the system's own. Each case runs in a private
// mount namespace whose system-wide browser folders are the test's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

const std::string kFile = std::string(build_info::kHostIdentifier) + ".json";
constexpr char kKept[] = "{\"kept\": true}";




std::string nobodyName() {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(unprivilegedUid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "#" + std::to_string(unprivilegedUid());
}

// Every file below dir with its content: what must stay as it was.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out[e.path().string()] = readFile(e.path().string()).value_or("<not a file>");
  }
  return out;
}

// A temporary folder (root's, 0700) holding a root folder that must not be
// touched ("victim", with a manifest of this host in it), the engine root
// registers, a HOME and the stand-in system folders.
class Fixture {
 public:
  Fixture() {
    for (const char* d : {"victim", "home", "scratch", "empty", "rootbin", "etcopt"}) {
      fs::create_directories(path(d));
    }
    writeFile(path("victim/" + kFile), kKept);
    fs::copy_file(ENGINE_PATH, engine());
    ::chmod(engine().c_str(), 0755);
  }
  std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }
  std::string engine() const { return path("rootbin/vaultquill-engine"); }

  // Runs vaultquillctl as root with HOME (and env), the system-wide browser
  // folders and the Flatpak installation replaced by empty ones, /etc/opt by
  // etcopt/, and before run ahead of it in the namespace.
  RunResult ctl(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {},
                const std::vector<std::string>& before = {}) const {
    RunOptions o;
    o.program = "/usr/bin/unshare";
    o.args = {"-m", CTL_PRIVATE_SYSTEM, path("scratch"), "/etc/opt=" + path("etcopt"),
              "/var/lib/flatpak=" + path("empty")};
    for (const char* d : {"/etc/chromium", "/usr/lib/mozilla", "/usr/lib64/mozilla"}) {
      if (fs::is_directory(d)) o.args.push_back(std::string(d) + "=" + path("empty"));
    }
    o.args.push_back("--");
    o.args.insert(o.args.end(), before.begin(), before.end());
    o.args.push_back(CTL_PATH);
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env["HOME"] = path("home");
    for (const auto& [name, value] : env) o.env[name] = value;
    return runEngine(o);
  }

 private:
  TempDir dir_;
};

TEST(CtlRootRegisterTest, NothingIsWrittenOrRemovedThroughAnotherUsersLinks) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  const std::string refused = "vaultquillctl: as root, refusing the per-user folders of HOME (";
  const auto nobodysHome = [](const Fixture& f, const std::string& link, const std::string& to) {
    fs::create_directories(fs::path(f.path("home/" + link)).parent_path());
    fs::create_symlink(to, f.path("home/" + link));
    for (const auto& e : fs::recursive_directory_iterator(f.path("home"))) toNobody(e.path());
    toNobody(f.path("home"));
  };
  struct Row {
    const char* name;
    std::function<void(const Fixture&)> setUp;
    std::vector<std::string> args;
    std::vector<std::string> expect;  // in the standard error, each
  };
  const Row kRows[] = {
      {"a Flatpak app folder of nobody's home linked to a root folder",
       [&](const Fixture& f) { nobodysHome(f, ".var/app/com.google.Chrome", f.path("victim")); },
       {"register", "--browser", "chrome-flatpak"},
       {refused, ": owned by uid " + std::to_string(unprivilegedUid()),
        "sudo -u " + nobodyName() + " vaultquillctl register --browser chrome-flatpak)"}},
      {"~/.config of nobody's home linked to a root folder",
       [&](const Fixture& f) { nobodysHome(f, ".config", f.path("victim")); },
       {"register", "--browser", "chromium"},
       {refused, "or for every user with vaultquillctl register --browser chromium --system"}},
      {"nobody's NativeMessagingHosts linked to a root folder holding the manifest",
       [&](const Fixture& f) {
         nobodysHome(f, ".config/chromium/NativeMessagingHosts", f.path("victim"));
       },
       {"unregister", "--browser", "chromium"},
       {refused, "sudo -u " + nobodyName() + " vaultquillctl unregister --browser chromium)"}},
      {"nobody's flatpak overrides folder linked to a root folder",
       [&](const Fixture& f) {
         nobodysHome(f, ".local/share/flatpak/overrides", f.path("victim"));
       },
       {"register", "--browser", "chrome-flatpak", "--grant-flatpak-permission"},
       {refused}},
      {"root's home, but nobody's ~/.config with a link in it",
       [](const Fixture& f) {
         fs::create_directories(f.path("home/.config"));
         fs::create_symlink(f.path("victim"), f.path("home/.config/chromium"));
         toNobody(f.path("home/.config"));
         toNobody(f.path("home/.config/chromium"));
       },
       {"register", "--browser", "chromium"},
       {refused, "/.config/chromium: owned by uid "}},
      {"--manifest-dir through a link nobody made in their folder",
       [](const Fixture& f) {
         fs::create_directories(f.path("shared"));
         fs::create_symlink(f.path("victim"), f.path("shared/hosts"));
         toNobody(f.path("shared"));
         toNobody(f.path("shared/hosts"));
       },
       {"register", "--kind", "chrome", "--manifest-dir", "@shared/hosts/NativeMessagingHosts"},
       {"FTL Failed to create manifest directory error=\"",
        "shared/hosts: a link another user could replace is not followed\""}},
      {"unregister --manifest-dir through a link nobody made",
       [](const Fixture& f) {
         fs::create_directories(f.path("shared"));
         fs::create_symlink(f.path("victim"), f.path("shared/hosts"));
         toNobody(f.path("shared"));
         toNobody(f.path("shared/hosts"));
       },
       {"unregister", "--manifest-dir", "@shared/hosts"},
       {"FTL Failed to remove manifest file error=\"",
        "shared/hosts: a link another user could replace is not followed\""}},
      {"unregister --system: /etc/opt/chrome nobody's, its folder a link to a root folder",
       [](const Fixture& f) {
         fs::create_directories(f.path("etcopt/chrome"));
         fs::create_symlink(f.path("victim"), f.path("etcopt/chrome/native-messaging-hosts"));
         toNobody(f.path("etcopt/chrome"));
         toNobody(f.path("etcopt/chrome/native-messaging-hosts"));
       },
       {"unregister", "--browser", "google-chrome", "--system"},
       {"FTL Refusing a manifest folder that other users can write error=\"/etc/opt/chrome",
        ": owned by uid "}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    row.setUp(f);
    const std::map<std::string, std::string> before = contents(f.path("victim"));
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(a[0] == '@' ? f.path(a.substr(1)) : a);
    if (args[0] == "register") args.insert(args.end(), {"--engine", f.engine()});
    RunResult r = f.ctl(args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string err = plainLog(r.err);
    for (const std::string& want : row.expect) {
      EXPECT_NE(err.find(want), std::string::npos) << want << "\n" << err;
    }
    EXPECT_EQ(contents(f.path("victim")), before);
  }
}

// As root, the manifest register replaces in a folder another user can
// write is read as the write reaches it: nobody's link to a root file they
// cannot read themselves gives root no ids to copy, whether the manifest is
// written or only printed; a manifest standing there itself keeps its ids.
TEST(CtlRootRegisterTest, TheReplacedManifestIsNeverReadThroughAnotherUsersLink) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  const std::string secretId = "abcdefghijklmnopabcdefghijklmnop";
  const std::string ownId = "ponmlkjihgfedcbaponmlkjihgfedcba";
  const auto chromeManifest = [](const std::string& id) {
    return "{\"allowed_origins\": [\"chrome-extension://" + id + "/\"]}";
  };
  for (const bool print : {false, true}) {
    for (const bool link : {true, false}) {
      SCOPED_TRACE(std::string(print ? "--print" : "written") + (link ? ", a link" : ", a file"));
      Fixture f;
      fs::create_directories(f.path("secret"));
      ::chmod(f.path("secret").c_str(), 0700);
      writeFile(f.path("secret/" + kFile), chromeManifest(secretId), 0600);
      fs::create_directories(f.path("shared"));
      const std::string old = f.path("shared/" + kFile);
      if (link) {
        fs::create_symlink(f.path("secret/" + kFile), old);
      } else {
        writeFile(old, chromeManifest(ownId));
      }
      toNobody(f.path("shared"));
      toNobody(old);
      std::vector<std::string> args = {"register", "--kind", "chrome", "--manifest-dir",
                                       f.path("shared"), "--engine", f.engine()};
      if (print) args.push_back("--print");
      RunResult r = f.ctl(args);
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      const std::string text = print ? r.out : readFile(old).value_or("");
      EXPECT_EQ(text.find(secretId), std::string::npos) << text;
      EXPECT_EQ(r.err.find(secretId), std::string::npos) << r.err;
      EXPECT_EQ(text.find(ownId) != std::string::npos, !link) << text;
      EXPECT_EQ(readFile(f.path("secret/" + kFile)).value_or(""), chromeManifest(secretId));
    }
  }
}

// Links root placed itself are followed, and root's own home serves the
// per-user scope, Flatpak wrapper included.
TEST(CtlRootRegisterTest, RootsOwnLinksAndHomeServe) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  Fixture f;
  fs::create_directories(f.path("rootdir"));
  fs::create_symlink(f.path("rootdir"), f.path("rootlink"));
  RunResult r = f.ctl({"register", "--kind", "chrome", "--manifest-dir", f.path("rootlink/hosts"),
                       "--engine", f.engine()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(f.path("rootdir/hosts/" + kFile)));

  r = f.ctl({"register", "--browser", "chrome-flatpak", "--engine", f.engine()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string app = f.path("home/.var/app/com.google.Chrome");
  EXPECT_TRUE(fs::is_regular_file(app + "/" + std::string(build_info::kHostIdentifier) + ".sh"));
  r = f.ctl({"unregister", "--browser", "chrome-flatpak"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(app + "/" + std::string(build_info::kHostIdentifier) + ".sh")) << r.err;
}

// As root, --grant-flatpak-permission runs /usr/bin/flatpak, never the first
// flatpak on PATH, and without the variables that choose where it writes.
TEST(CtlRootRegisterTest, GrantRunsTheSystemsFlatpakOnly) {
  NEEDS_ROOT();
  if (!canUseNamespaces()) GTEST_SKIP() << "needs unshare -m and an unprivileged account";
  Fixture f;
  // nobody's flatpak, first on PATH, and a data folder of theirs.
  fs::create_directories(f.path("nobin"));
  fs::create_directories(f.path("nodata"));
  writeFile(f.path("nobin/flatpak"), "#!/bin/sh\necho nobody >> " + f.path("marker") + "\n", 0755);
  for (const char* p : {"nobin", "nobin/flatpak", "nodata"}) toNobody(f.path(p));
  // Root's stand-in for /usr/bin/flatpak, put over it in the namespace.
  writeFile(f.path("rootbin/flatpak"),
            "#!/bin/sh\necho \"root $* HOME=$HOME XDG_DATA_HOME=$XDG_DATA_HOME\" >> " +
                f.path("marker") + "\n",
            0755);
  const bool haveFlatpak = fs::exists("/usr/bin/flatpak");
  std::vector<std::string> before;
  if (haveFlatpak) {
    before = {"/bin/sh", "-c", "mount --bind \"$0\" /usr/bin/flatpak && exec \"$@\"",
              f.path("rootbin/flatpak")};
  }
  const char* path = std::getenv("PATH");
  RunResult r = f.ctl({"register", "--browser", "chrome-flatpak", "--grant-flatpak-permission",
                       "--engine", f.engine()},
                      {{"PATH", f.path("nobin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                       {"XDG_DATA_HOME", f.path("nodata")}},
                      before);
  const std::string marker = readFile(f.path("marker")).value_or("");
  EXPECT_EQ(marker.find("nobody"), std::string::npos) << r.err;
  if (!haveFlatpak) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("as root, only /usr/bin/flatpak is run"), std::string::npos) << r.err;
    return;
  }
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(marker, "root override --user --talk-name=org.freedesktop.Flatpak com.google.Chrome "
                    "HOME=" + f.path("home") + " XDG_DATA_HOME=\n");
}

}  // namespace
}  // namespace engine::test
