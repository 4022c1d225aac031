// SPDX-License-Identifier: MIT
// vaultquillctl doctor against a table of broken registrations. Every row
// runs in a private mount namespace whose Chromium system folder is the
// row's own (or empty), so what this machine has registered never shows;
// per-user rows run as an unprivileged user with a temporary HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "engine_runner.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

const std::string kHost(build_info::kHostIdentifier);
// An origin is the extension id between the scheme and a closing slash; the first built-in id
// serves here.
const std::string kOrigin = "chrome-extension://" + std::string(build_info::kChrAllow[0]) + "/";

// The arguments are pasted in without JSON escaping, so they must hold no quotes or backslashes.
// Each row passes one unusual argument and leaves the others valid, so doctor has a single thing
// to find.
std::string manifest(const std::string& name, const std::string& path,
                     const std::string& origin = kOrigin) {
  return "{\n  \"name\": \"" + name + "\",\n  \"description\": \"d\",\n  \"path\": \"" + path +
         "\",\n  \"type\": \"stdio\",\n  \"allowed_origins\": [\n    \"" + origin + "\"\n  ]\n}";
}

// Inside this unnamed namespace the name hides the writeFile of ctl_test_support.h, so these calls
// leave the file's mode alone. The folder must already exist, and the stream is closed on return,
// before doctor reads the file.
void writeFile(const std::string& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// One fixture: a folder with the engine copied in, a HOME, and the stand-in
// for the system folder /etc/chromium.
class DoctorFixture {
 public:
  DoctorFixture() {
    fs::create_directories(dir_.path() + "/bin");
    // Both manifest folders are made up front because writeFile creates files but no folders.
    fs::create_directories(home() + "/.config/chromium/NativeMessagingHosts");
    fs::create_directories(dir_.path() + "/etc-chromium/native-messaging-hosts");
    fs::create_directories(dir_.path() + "/scratch");
    // Rows change the mode and owner of the engine, so they work on a copy and ENGINE_PATH stays
    // as built.
    fs::copy_file(ENGINE_PATH, engine());
    ::chmod(engine().c_str(), 0755);
  }
  std::string home() const { return dir_.path() + "/home"; }
  std::string engine() const { return dir_.path() + "/bin/vaultquill-engine"; }
  std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }
  std::string userManifest() const {
    return home() + "/.config/chromium/NativeMessagingHosts/" + kHost + ".json";
  }
  // Where the test writes the system-wide manifest. Inside the namespace the same file shows up
  // under /etc/chromium, and that is the path doctor prints.
  std::string systemManifestSource() const {
    return dir_.path() + "/etc-chromium/native-messaging-hosts/" + kHost + ".json";
  }

  // Runs vaultquillctl with args in the private namespace; per user as an
  // unprivileged user, system-wide as root.
  RunResult ctl(bool asRoot, const std::vector<std::string>& args) const {
    // Done on each run, after the row's set-up, so files that a root test process has just written
    // belong to the user doctor runs as. System-wide rows skip it, since their engine has to stay
    // owned by root.
    if (!asRoot) giveToUnprivileged(dir_.path());
    // The order matters: enter the namespace, then drop to the unprivileged user, then name the
    // program. Tests must check canHidePrivateSystem first, because privateSystem returns no words
    // without it and vaultquillctl would then see the machine's own folders.
    std::vector<std::string> words =
        privateSystem(path("scratch"), {"/etc/chromium=" + path("etc-chromium")});
    if (!asRoot) {
      const std::vector<std::string> user = asUnprivileged();
      words.insert(words.end(), user.begin(), user.end());
    }
    words.push_back(CTL_PATH);
    words.insert(words.end(), args.begin(), args.end());
    RunOptions o;
    o.program = words[0];
    o.args.assign(words.begin() + 1, words.end());
    o.env["HOME"] = home();
    return runEngine(o);
  }
  // Runs doctor --browser chromium.
  RunResult doctor(bool asRoot) const {
    return ctl(asRoot, {"doctor", "--browser", "chromium", "--timeout", "20"});
  }

 private:
  TempDir dir_;
};

// One broken or healthy registration. setUp gets a fresh fixture before doctor runs, verdict is
// the first word of the scope's block, and every string in expect must occur in that block.
struct Row {
  const char* name;
  bool system;  // the registration is system-wide (doctor runs as root)
  std::function<void(const DoctorFixture&)> setUp;
  const char* verdict;
  std::vector<std::string> expect;  // substrings of the scope's block
};

std::vector<Row> rows() {
  // Stops before any -c option, so it also matches a hint that goes on to list extension ids.
  const std::string fix = "hint: vaultquillctl register --browser chromium";
  return {
      {"manifest missing", false, [](const DoctorFixture&) {}, "FAIL",
       {"no manifest in ", fix, "would report: \"Specified native messaging host not found.\""}},
      {"not JSON", false,
       [](const DoctorFixture& f) { writeFile(f.userManifest(), "{\"name\": \"x\",,}"); }, "FAIL",
       {"the manifest is not a JSON object", fix, "Specified native messaging host not found."}},
      {"name is not the file name", false,
       [](const DoctorFixture& f) {
         // The file is still called after kHost and the path is good, so only the name inside
         // disagrees.
         writeFile(f.userManifest(), manifest("com.other.host", f.engine()));
       },
       "FAIL", {"\"name\" is \"com.other.host\", not the file name", fix}},
      {"relative path", false,
       [](const DoctorFixture& f) {
         // The fixture does hold bin/vaultquill-engine, yet the path must be refused for being
         // relative.
         writeFile(f.userManifest(), manifest(kHost, "bin/vaultquill-engine"));
       },
       "FAIL", {"is relative", fix, "Specified native messaging host not found."}},
      {"path missing", false,
       [](const DoctorFixture& f) {
         // Absolute, unlike the row above, so the check gets as far as looking for the file.
         writeFile(f.userManifest(), manifest(kHost, f.path("bin/gone")));
       },
       "FAIL", {"does not exist", "hint: install the engine, then register it again",
                "would report: \"Specified native messaging host not found.\""}},
      {"not executable", false,
       [](const DoctorFixture& f) {
         ::chmod(f.engine().c_str(), 0644);
         // Changing the owner later leaves mode 0644 as it is, so even the file's owner cannot
         // execute it.
         writeFile(f.userManifest(), manifest(kHost, f.engine()));
       },
       "FAIL", {"is not executable by you", "hint: chmod 755 ",
                "would report: \"Native host has exited.\" or \"Error when communicating with "
                "the native messaging host.\""}},
      {"exits without a reply", false,
       [](const DoctorFixture& f) {
         // A program that starts but never answers; its status 3 must come back in the message as
         // "exit status 3".
         writeFile(f.path("bin/mute"), "#!/bin/sh\nexit 3\n");
         ::chmod(f.path("bin/mute").c_str(), 0755);
         writeFile(f.userManifest(), manifest(kHost, f.path("bin/mute")));
       },
       "FAIL", {"the engine ended without a reply (exit status 3)",
                "hint: see its full log with: vaultquillctl call --engine",
                "would report: \"Native host has exited.\" or "}},
      {"malformed origin", false,
       [](const DoctorFixture& f) {
         // Chrome extension ids are 32 letters from a to p, so ABC is wrong in both length and
         // letters.
         writeFile(f.userManifest(), manifest(kHost, f.engine(), "chrome-extension://ABC/"));
       },
       "FAIL", {"\"allowed_origins\" holds \"chrome-extension://ABC/\"", fix}},
      {"healthy", false,
       [](const DoctorFixture& f) { writeFile(f.userManifest(), manifest(kHost, f.engine())); },
       "OK", {"round trip: GetCredentials replied null in "}},
      {"system-wide executable writable by others", true,
       [](const DoctorFixture& f) {
         ::chmod(f.engine().c_str(), 0757);
         // Mode 0757 gives others write permission while group has only read and execute. The
         // owner is still root, so the mode alone causes the verdict.
         writeFile(f.systemManifestSource(), manifest(kHost, f.engine()));
       },
       "FAIL", {"system-wide, the engine must be replaceable by root only", "writable by group or others",
                "hint: chown root:root " }},
      {"system-wide healthy", true,
       [](const DoctorFixture& f) {
         writeFile(f.systemManifestSource(), manifest(kHost, f.engine()));
       },
       "OK", {"/etc/chromium/native-messaging-hosts/" + kHost + ".json",
              "round trip: GetCredentials replied null in "}},
  };
}

// The rows of one scope: per user, doctor runs as an unprivileged user;
// system-wide, as root, judging what only root may replace.
void checkRows(bool system) {
  for (const Row& row : rows()) {
    if (row.system != system) continue;
    // A new fixture for each row keeps one row's chmod or manifest from reaching the next.
    DoctorFixture f;
    row.setUp(f);
    RunResult r = f.doctor(row.system);
    const std::string got = doctorBlock(r.out, std::string("Chromium, ") + (row.system ? "system-wide" : "per user"));
    // Cuts the block at its first space: "OK  Chromium, per user" gives "OK". A missing block
    // gives "", which matches no verdict and so fails the row. EXPECT is used throughout so that
    // the remaining rows still run.
    EXPECT_EQ(got.substr(0, got.find(' ')), row.verdict) << row.name << "\n" << r.out << r.err;
    for (const std::string& want : row.expect) {
      EXPECT_NE(got.find(want), std::string::npos) << row.name << ": " << want << "\n" << got;
    }
    const bool failed = std::string(row.verdict) == "FAIL";
    // The exit code covers the whole doctor run, so an OK row also requires that nothing outside
    // its block made doctor fail.
    EXPECT_EQ(r.exitCode, failed ? 1 : 0) << row.name << "\n" << r.out << r.err;
  }
}

TEST(DoctorTest, TableOfBrokenRegistrations) {
  if (!canHidePrivateSystem()) GTEST_SKIP() << kNeedsNamespaces;
  checkRows(false);
}

TEST(DoctorTest, TableOfBrokenSystemWideRegistrations) {
  NEEDS_ROOT();  // root's own judgement, of files only root may own
  if (!canHidePrivateSystem()) GTEST_SKIP() << kNeedsNamespaces;
  checkRows(true);
}

TEST(DoctorTest, JsonCarriesTheSameFindings) {
  if (!canHidePrivateSystem()) GTEST_SKIP() << kNeedsNamespaces;
  DoctorFixture f;
  writeFile(f.userManifest(), manifest(kHost, "relative/engine"));
  // The JSON form of the relative-path row.
  RunResult text = f.doctor(false);
  // Stops the test if the text form lacks the finding, as there would be nothing for the JSON to
  // match.
  ASSERT_NE(text.out.find("is relative"), std::string::npos);
  RunResult json = f.ctl(false, {"doctor", "--browser", "chromium", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_NE(json.out.find("\"verdict\": \"FAIL\""), std::string::npos) << json.out;
  // Matches line breaks and indentation too, so a change in the JSON layout fails here. The
  // closing bracket shows that this message is the only one in the list.
  EXPECT_NE(json.out.find("\"browserOutcome\": \"error\",\n      \"browserErrors\": [\n        "
                          "\"Specified native messaging host not found.\"\n      ]"),
            std::string::npos)
      << json.out;
  // The closing quote pins the whole command: no -c option may follow, unlike the looser match in
  // rows.
  EXPECT_NE(json.out.find("\"hint\": \"vaultquillctl register --browser chromium\""),
            std::string::npos);
}

}  // namespace
}  // namespace engine::test
