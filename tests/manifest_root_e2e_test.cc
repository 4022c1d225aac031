// SPDX-License-Identifier: MIT
// -i and -u run by the real engine as root inside a private mount namespace
// whose system folders are throw-away overlays.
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
