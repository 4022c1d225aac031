// SPDX-License-Identifier: MIT
// vaultquillctl for browsers in a Flatpak or a Snap: doctor's verdict for each
// fixture (an installed app, its registration, flatpak's permission files,
// the services that start hosts for sandboxed Firefox), and register then
// unregister leaving the sandbox's folders as they were. Each case runs as an
// unprivileged user with a temporary HOME, in a private mount namespace whose
// system folders (/var/lib/flatpak, D-Bus service and interface folders,
// /usr/libexec) hold only the case's own files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// Manifest and wrapper names in the cases are built from this identifier (kHost + ".json", kHost +
// ".sh"), so the expected paths follow the build's setting.
const std::string kHost(build_info::kHostIdentifier);
constexpr const char* kChrome = "com.google.Chrome";
constexpr const char* kFirefox = "org.mozilla.firefox";
// The same text serves as a permission override file and as extra metadata for installApp. It
// opens with its own section header, which lets it be appended after the [Application] section.
constexpr const char* kTalk = "[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n";

// Both tests that use SandboxFixture ask this first and skip when the answer is no.
// RefusedWithTheReason does not ask, because it runs the tool directly with nothing but a
// temporary HOME.
bool canRunCases() { return canHidePrivateSystem(); }

// One case's folders: home/ is HOME; flatpak/, services/, interfaces/ and
// libexec/ stand for /var/lib/flatpak, /usr/share/dbus-1/services,
// /usr/share/dbus-1/interfaces and /usr/libexec.
class SandboxFixture {
 public:
  // Creates every folder up front, even those a case leaves empty: run() names four of them as
  // sources for the system folders, and an empty one is how a case says that the service or
  // interface is absent.
  SandboxFixture() {
    for (const char* d : {"bin", "home", "flatpak", "services", "interfaces", "libexec", "scratch"}) {
      fs::create_directories(dir_.path() + "/" + d);
    }
    // Copies the unprivileged user can run wherever the build folder is
    // (a clone under a 0700 folder is out of its reach).
    for (const auto& [from, name] : {std::pair{ENGINE_PATH, "vaultquill-engine"},
                                     std::pair{CTL_PATH, "vaultquillctl"}}) {
      const std::string to = dir_.path() + "/bin/" + name;
      // This overload of copy_file throws on failure, so a case never goes on without its
      // programs. The engine is a copy private to the case, which is why one row can move it away
      // without touching the build's own.
      fs::copy_file(from, to);
      ::chmod(to.c_str(), 0755);
    }
  }
  std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }
  std::string home() const { return path("home"); }

  // Replaces the file if it exists and creates its parent folders, so a case can name a deep path
  // directly. The temporary stream is closed at the end of the statement, so the text is written
  // out before run() starts a process that reads it.
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
  }
  // A Flatpak app installed per user (its deployed metadata) or system-wide.
  void installApp(const std::string& id, bool system, const std::string& metadata = "") const {
    write(std::string(system ? "flatpak" : "home/.local/share/flatpak") + "/app/" + id +
              "/current/active/metadata",
          "[Application]\nname=" + id + "\n" + metadata);
  }
  // Writes only below the per-user installation, so it belongs with installApp(kFirefox, false). A
  // system-wide Firefox would not get its version from here.
  void firefoxVersion(const std::string& version) const {
    write("home/.local/share/flatpak/app/" + std::string(kFirefox) +
              "/current/active/files/lib/firefox/application.ini",
          "[App]\nName=Firefox\nVersion=" + version + "\n");
  }

  // Runs script with sh as the unprivileged user in the case's namespace;
  // $CTL and $ENGINE name vaultquillctl and the engine.
  RunResult run(const std::string& script) const {
    // Comes after the case has written its files, since those belong to the user running the
    // tests. Anything written to the fixture after this call would not be handed over, so set-up
    // has to be finished before run().
    giveToUnprivileged(dir_.path());
    std::vector<std::string> words =
        privateSystem(path("scratch"), {"/var/lib/flatpak=" + path("flatpak"),
                                        "/usr/share/dbus-1/services=" + path("services"),
                                        "/usr/share/dbus-1/interfaces=" + path("interfaces"),
                                        "/usr/libexec=" + path("libexec")});
    const std::vector<std::string> user = asUnprivileged();
    // The order nests the commands: the namespace words come first, then the change of user, then
    // the shell. The mounts are thus in place before the script runs without privileges.
    words.insert(words.end(), user.begin(), user.end());
    words.insert(words.end(), {"sh", "-c", script});
    RunOptions o;
    o.program = words[0];
    // runEngine puts the program's name in argv[0] itself, so only the words after the first go
    // into args; passing them all would repeat the program as its own first argument.
    o.args.assign(words.begin() + 1, words.end());
    o.env["HOME"] = home();
    o.env["CTL"] = path("bin/vaultquillctl");
    o.env["ENGINE"] = path("bin/vaultquill-engine");
    // Covers the whole script, register included, and is longer than the 20 seconds doctor is
    // given by --timeout. Doctor can therefore report its own timeout before runEngine kills the
    // process.
    o.timeoutSeconds = 60;
    return runEngine(o);
  }

 private:
  // Owns everything the case wrote, and its destructor removes the tree. Results must be taken
  // from the RunResult, not from files, once the fixture is gone.
  TempDir dir_;
};

struct Case {
  const char* name;
  const char* browser;
  std::function<void(const SandboxFixture&)> setUp;
  // Joined directly to the "exec $CTL doctor" command, so it is either empty or ends with "; ".
  std::string before;  // shell run first, e.g. a register command
  // Compared with the first word of doctor's output, and it also fixes the expected exit code: 1
  // for FAIL, 0 for OK and WARN.
  const char* verdict;
  std::vector<std::string> expect;  // substrings of doctor's output
};

TEST(SandboxDoctorTest, VerdictOfEachFixture) {
  if (!canRunCases()) GTEST_SKIP() << kNeedsNamespaces;
  const auto chrome = [](const SandboxFixture& f) { f.installApp(kChrome, false); };
  const auto chromeGranted = [](const SandboxFixture& f) {
    f.installApp(kChrome, false);
    f.write("home/.local/share/flatpak/overrides/" + std::string(kChrome), kTalk);
  };
  // Ends in "--browser " with the space, so a row only appends the browser's name. $CTL and
  // $ENGINE stay unexpanded here; the shell inside the case fills them in.
  const std::string reg = "$CTL register --engine \"$ENGINE\" --browser ";
  // Register's output is thrown away because the test reads the verdict from the very start of
  // standard output. The "; " also lets doctor run whatever register's exit status was.
  const std::string registerChrome = reg + "chrome-flatpak >/dev/null 2>&1; ";
  const std::string wrapper = "$HOME/.var/app/" + std::string(kChrome) + "/" + kHost + ".sh";
  // The rows write just a section header into this file, with no command to start, so what they
  // test is that the service file is present.
  const std::string proxyService =
      "services/org.freedesktop.NativeMessagingProxy.service";
  const std::string portalXml = "interfaces/org.freedesktop.portal.WebExtensions.xml";
  const std::string chromeNoReply =
      "would report: \"Native host has exited.\" or \"Error when communicating with the native "
      "messaging host.\"";
  const Case kCases[] = {
      // Flatpak Chrome: manifest, wrapper, permission.
      {"flatpak app without a manifest", "chrome-flatpak", chrome, "", "FAIL",
       {"no manifest in ", "/.var/app/com.google.Chrome/config/google-chrome/NativeMessagingHosts",
        "hint: vaultquillctl register --browser chrome-flatpak",
        "would report: \"Specified native messaging host not found.\""}},
      {"flatpak app without the permission", "chrome-flatpak", chrome, registerChrome,
       "FAIL",
       {"may not talk to org.freedesktop.Flatpak",
        "hint: flatpak override --user --talk-name=org.freedesktop.Flatpak com.google.Chrome",
        "any program outside its sandbox", chromeNoReply}},
      {"flatpak app with manifest, wrapper and permission", "chrome-flatpak", chromeGranted,
       registerChrome, "OK",
       {"the permission to talk to org.freedesktop.Flatpak is granted",
        "overrides/com.google.Chrome", "round trip: GetCredentials replied null in "}},
      // The browser starts the wrapper, whose engine is gone: the host exits.
      {"flatpak app whose engine moved", "chrome-flatpak", chromeGranted,
       registerChrome + "mv \"$ENGINE\" \"$ENGINE.moved\"; ", "FAIL",
       {"the wrapper runs ", "/bin/vaultquill-engine, which does not exist (", chromeNoReply,
        "hint: install the engine, then register it again: vaultquillctl register --browser "
        "chrome-flatpak --engine PATH"}},
      {"flatpak app without the wrapper", "chrome-flatpak", chromeGranted,
       registerChrome + "rm " + wrapper + "; ", "FAIL",
       {"the wrapper ", " is missing", "Specified native messaging host not found."}},
      {"flatpak app with a wrapper not ours", "chrome-flatpak", chromeGranted,
       registerChrome + "echo 'exec /bin/true' >> " + wrapper + "; ", "FAIL",
       {"is not one vaultquillctl wrote"}},
      {"flatpak manifest naming the engine on the host", "chrome-flatpak", chromeGranted,
       ("$CTL register --engine \"$ENGINE\" --manifest-dir $HOME/.var/app/com.google.Chrome/config/google-chrome/"
              "NativeMessagingHosts --kind chrome >/dev/null 2>&1; "),
       "FAIL", {"so the browser cannot see it from inside its sandbox"}},
      {"permission in the system-wide override file", "chrome-flatpak",
       [](const SandboxFixture& f) {
         // App and override are both system-wide here, and nothing is granted below HOME. The
         // expected path begins with /var/lib/flatpak because doctor sees the fixture's flatpak/
         // folder under that name.
         f.installApp(kChrome, true);
         f.write("flatpak/overrides/" + std::string(kChrome), kTalk);
       },
       registerChrome, "OK", {"(/var/lib/flatpak/overrides/com.google.Chrome)"}},
      {"permission taken back per user", "chrome-flatpak",
       [](const SandboxFixture& f) {
         // The app's own metadata grants the permission and the per-user override sets it to none.
         // The expected FAIL pins down the precedence: the user's override wins over the metadata.
         f.installApp(kChrome, true, kTalk);
         f.write("home/.local/share/flatpak/overrides/" + std::string(kChrome),
                 "[Session Bus Policy]\norg.freedesktop.Flatpak=none\n");
       },
       registerChrome, "FAIL", {"may not talk to org.freedesktop.Flatpak (", chromeNoReply}},
      {"permission in the app's own metadata", "chrome-flatpak",
       [](const SandboxFixture& f) { f.installApp(kChrome, false, kTalk); },
       registerChrome, "OK", {"current/active/metadata)"}},
      // Flatpak Firefox: with and without xdg-native-messaging-proxy.
      {"flatpak firefox with the proxy", "firefox-flatpak",
       [&](const SandboxFixture& f) {
         f.installApp(kFirefox, false);
         f.firefoxVersion("157.0");
         f.write(proxyService, "[D-BUS Service]\n");
       },
       reg + "firefox-flatpak >/dev/null 2>&1; ", "OK",
       {"Firefox 157 starts hosts through xdg-native-messaging-proxy",
        "/.mozilla/native-messaging-hosts/" + kHost + ".json\n", "round trip: GetCredentials"}},
      {"flatpak firefox without the proxy", "firefox-flatpak",
       [](const SandboxFixture& f) {
         // No register command runs in this row, so doctor is expected to report both the absent
         // proxy and the absent manifest.
         f.installApp(kFirefox, false);
         f.firefoxVersion("157.0");
       },
       "", "FAIL",
       {"xdg-native-messaging-proxy is not installed", "no manifest in ",
        "/.var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts"}},
      {"flatpak firefox too old for the proxy, with the wrapper", "firefox-flatpak",
       [&](const SandboxFixture& f) {
         // The permission is granted in the metadata so that the wrapper route works: the row
         // expects a round trip together with WARN, hence exit code 0.
         f.installApp(kFirefox, false, kTalk);
         f.firefoxVersion("150.0.2");
         // With the proxy present, the version is what is left to warn about: 150.0.2 is reported
         // as Firefox 150, below 157.
         f.write(proxyService, "[D-BUS Service]\n");
       },
       reg + "firefox-flatpak >/dev/null 2>&1; ", "WARN",
       {"Firefox 150 is older than Firefox 157",
        "hint: flatpak update org.mozilla.firefox", "round trip: GetCredentials"}},
      // Snap Firefox: the portal and the profile setting.
      {"snap firefox with the portal", "firefox-snap",
       [&](const SandboxFixture& f) { f.write(portalXml, "<node/>\n"); },
       reg + "firefox-snap >/dev/null 2>&1; ", "OK",
       {"through the desktop portal (WebExtensions", "round trip: GetCredentials"}},
      {"snap firefox, the portal named by its program", "firefox-snap",
       [](const SandboxFixture& f) {
         // The literal is split after \x7f because E is a hex digit and would otherwise be read as
         // part of the escape. The file is no runnable program; it only holds the interface's name
         // among other bytes, and no interface XML is written, so the name must be found here.
         f.write("libexec/xdg-desktop-portal", "\x7f" "ELF...org.freedesktop.portal.WebExtensions...");
       },
       reg + "firefox-snap >/dev/null 2>&1; ", "OK", {"/usr/libexec/xdg-desktop-portal)"}},
      {"snap firefox without the portal", "firefox-snap", [](const SandboxFixture&) {},
       reg + "firefox-snap >/dev/null 2>&1; ", "FAIL",
       {"WebExtensions interface", "is not installed", "No such native application " + kHost}},
      {"snap firefox with the setting off", "firefox-snap",
       [&](const SandboxFixture& f) {
         // The portal is present, so the 0 in the profile's prefs.js is the one thing that
         // separates this row from the passing portal row.
         f.write(portalXml, "<node/>\n");
         f.write("home/snap/firefox/common/.mozilla/firefox/abc.default/prefs.js",
                 "user_pref(\"widget.use-xdg-desktop-portal.native-messaging\", 0);\n");
       },
       reg + "firefox-snap >/dev/null 2>&1; ", "FAIL",
       {"abc.default/prefs.js sets widget.use-xdg-desktop-portal.native-messaging to 0",
        "hint: in that profile's about:config"}},
      // Snap Chromium cannot start a host at all.
      {"snap chromium", "chromium-snap", [](const SandboxFixture&) {}, "", "FAIL",
       {"cannot start the engine", "--browser chromium-flatpak"}},
  };
  for (const Case& c : kCases) {
    // A new fixture for each row, so a manifest, override or moved engine from one row cannot
    // affect the next.
    SandboxFixture f;
    c.setUp(f);
    // exec replaces the shell with doctor, so the exit code checked below is doctor's own.
    const RunResult r =
        f.run(c.before + "exec $CTL doctor --timeout 20 --browser " + c.browser);
    // Takes the text up to the first space. Without a space find gives npos and the whole output
    // is compared, so empty output fails here and the message shows standard error too.
    const std::string line = r.out.substr(0, r.out.find(' '));
    EXPECT_EQ(line, c.verdict) << c.name << "\n" << r.out << r.err;
    for (const std::string& want : c.expect) {
      EXPECT_NE(r.out.find(want), std::string::npos) << c.name << ": " << want << "\n" << r.out;
    }
    EXPECT_EQ(r.exitCode, std::string(c.verdict) == "FAIL" ? 1 : 0) << c.name << "\n" << r.out;
    // One verdict: a failure comes with no working round trip, and the
    // browser's report is one line.
    if (std::string(c.verdict) == "FAIL") {
      EXPECT_EQ(r.out.find("replied null"), std::string::npos) << c.name << "\n" << r.out;
    }
    // The first half of the condition accepts output with no report at all, as in the OK rows.
    // Otherwise the search resumes one character after the first match, and a second match fails
    // the row.
    const size_t report = r.out.find("would report: ");
    EXPECT_TRUE(report == std::string::npos ||
                r.out.find("would report: ", report + 1) == std::string::npos)
        << c.name << "\n" << r.out;
  }
}

// register then unregister, for each kind of sandbox: what register says and
// writes, and the home exactly as it was afterwards. A Flatpak app's folder
// is there as the browser's first start leaves it. A stand-in `flatpak` on
// PATH records what --grant-flatpak-permission runs.
TEST(SandboxRegisterTest, RegisterThenUnregisterLeavesTheFoldersAsTheyWere) {
  if (!canRunCases()) GTEST_SKIP() << kNeedsNamespaces;
  struct RegisterCase {
    const char* name;
    // --grant-flatpak-permission has to come last: the script cuts the text at " --grant" to get
    // the arguments for unregister.
    std::string args;
    std::function<void(const SandboxFixture&)> setUp;
    // Relative, because the script changes to HOME before testing for it.
    std::string written;               // a file register must write, below HOME
    std::vector<std::string> expect;   // substrings of register's output
  };
  const std::string app = ".var/app/" + std::string(kChrome);
  const RegisterCase kCases[] = {
      {"flatpak chrome, permission printed", "--browser chrome-flatpak",
       [&](const SandboxFixture& f) { fs::create_directories(f.path("home/" + app + "/config")); },
       app + "/" + kHost + ".sh",
       {"flatpak override --user --talk-name=org.freedesktop.Flatpak com.google.Chrome",
        "it lets the browser run any program outside its sandbox", "--grant-flatpak-permission"}},
      {"flatpak chrome, permission granted", "--browser chrome-flatpak --grant-flatpak-permission",
       [&](const SandboxFixture& f) {
         // The browser's folder already exists here, so unregister must remove
         // NativeMessagingHosts and the wrapper yet keep google-chrome and Default.
         fs::create_directories(f.path("home/" + app + "/config/google-chrome/Default"));
       }, app + "/config/google-chrome/NativeMessagingHosts/" + kHost + ".json",
       {"Granted with: flatpak override --user --talk-name=org.freedesktop.Flatpak com.google.Chrome",
        "granted: override --user --talk-name=org.freedesktop.Flatpak com.google.Chrome"}},
      {"flatpak firefox with the proxy", "--browser firefox-flatpak",
       [](const SandboxFixture& f) {
         f.installApp(kFirefox, false);
         f.firefoxVersion("158.0");
         f.write("services/org.freedesktop.NativeMessagingProxy.service", "[D-BUS Service]\n");
         // Even an empty profiles.ini makes .mozilla exist beforehand, so it must survive
         // unregister. The snap row starts with an empty home instead, where .mozilla has to
         // disappear again.
         f.write("home/.mozilla/firefox/profiles.ini", "");
       },
       ".mozilla/native-messaging-hosts/" + kHost + ".json",
       {"through xdg-native-messaging-proxy, which reads the ordinary folder: registered in "}},
      {"flatpak firefox without the proxy", "--browser firefox-flatpak",
       [](const SandboxFixture& f) {
         f.installApp(kFirefox, false);
         fs::create_directories(f.path("home/.var/app/org.mozilla.firefox/.mozilla/firefox"));
       },
       ".var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts/" + kHost + ".json",
       {"flatpak override --user --talk-name=org.freedesktop.Flatpak org.mozilla.firefox"}},
      {"snap firefox", "--browser firefox-snap", [](const SandboxFixture&) {},
       ".mozilla/native-messaging-hosts/" + kHost + ".json",
       {"through the desktop portal (WebExtensions)", "Firefox asks you once"}},
  };
  for (const RegisterCase& c : kCases) {
    SandboxFixture f;
    c.setUp(f);
    // The record goes beside HOME, not into it, so it does not show up in the before and after
    // listings. "$*" joins the arguments, giving a line such as "granted: override --user ..."
    // that the granting row looks for.
    f.write("bin/flatpak", "#!/bin/sh\necho \"granted: $*\" >>\"$HOME/../granted\"\n");
    ::chmod(f.path("bin/flatpak").c_str(), 0755);
    const std::string script =
        "PATH=" + f.path("bin") + ":$PATH; cd $HOME; before=$(find . | sort); "
        "$CTL register --engine \"$ENGINE\" " + c.args + " 2>&1 || exit 10; "
        "test -f '" + c.written + "' || exit 11; "
        "$CTL unregister " + c.args.substr(0, c.args.find(" --grant")) + " >/dev/null 2>&1 || exit 12; "
        "after=$(find . | sort); test \"$before\" = \"$after\" || { echo \"left: $after\"; exit 13; }; "
        "cat ../granted 2>/dev/null; exit 0";
    const RunResult r = f.run(script);
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
    for (const std::string& want : c.expect) {
      EXPECT_NE(r.out.find(want), std::string::npos) << c.name << ": " << want << "\n" << r.out;
    }
  }
}

// Snap Chromium gets the reason and the alternatives, and nothing written;
// the permission option is refused for a browser that has no use for it.
TEST(SandboxRegisterTest, RefusedWithTheReason) {
  // A fresh, empty folder as HOME is what makes the is_empty checks meaningful: any file or folder
  // the tool left behind would fail them.
  TempDir home;
  RunOptions o;
  o.program = CTL_PATH;
  o.args = {"register", "--engine", ENGINE_PATH, "--browser", "chromium-snap"};
  o.env["HOME"] = home.path();
  const RunResult r = runEngine(o);
  // A browser that cannot be supported gives 1, while an option that does not fit the browser
  // gives 2 below; the two codes tell refusal from misuse.
  EXPECT_EQ(r.exitCode, 1);
  for (const char* want : {"cannot start the engine", "--browser chromium-flatpak",
                           "--browser firefox-snap"}) {
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  }
  EXPECT_TRUE(fs::is_empty(home.path()));

  // Only the arguments change; HOME stays the same folder, so the last check covers both runs.
  o.args = {"register", "--engine", ENGINE_PATH, "--browser", "chromium",
            "--grant-flatpak-permission"};
  const RunResult misuse = runEngine(o);
  EXPECT_EQ(misuse.exitCode, 2);
  EXPECT_NE(misuse.err.find("--grant-flatpak-permission goes with a Flatpak browser"),
            std::string::npos)
      << misuse.err;
  EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
}  // namespace engine::test
