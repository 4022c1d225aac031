// SPDX-License-Identifier: MIT
// What the tests of doctor's advice and verdicts share: a user's HOME, PATH
// and copies of the executables, run as an unprivileged user in a private
// mount namespace whose system-wide browser folders (and Snap and Flatpak
// folders) are empty or the test's; and how to read doctor's output.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "engine_runner.h"

namespace engine::test {

namespace fs = std::filesystem;

inline const std::string kHost(build_info::kHostIdentifier);
inline const std::string kOwnId = "abcdefghijklmnopabcdefghijklmnop";
inline const std::string kOtherId = "ponmlkjihgfedcbaponmlkjihgfedcba";

// A HOME, a PATH folder, and copies of both executables in one folder that
// the unprivileged user may read (the build folder may not be).
class UserSetup {
 public:
  UserSetup() {
    for (const char* d : {"/home", "/bin", "/path", "/scratch", "/empty"}) {
      fs::create_directories(dir_.path() + d);
    }
    fs::copy_file(ENGINE_PATH, dir_.path() + "/bin/vaultquill-engine");
    fs::copy_file(CTL_PATH, ctl());
    ::chmod(dir_.path().c_str(), 0755);
  }
  std::string home() const { return dir_.path() + "/home"; }
  std::string ctl() const { return dir_.path() + "/bin/vaultquillctl"; }
  std::string engine() const { return dir_.path() + "/bin/vaultquill-engine"; }
  std::string pathDir() const { return dir_.path() + "/path"; }
  std::string chromium() const {
    return home() + "/.config/chromium/NativeMessagingHosts/" + kHost + ".json";
  }
  std::string firefox() const {
    return home() + "/.mozilla/native-messaging-hosts/" + kHost + ".json";
  }

  // Puts a program of that name on the PATH doctor sees: the browser counts
  // as installed.
  void install(const std::string& program) const {
    const std::string p = pathDir() + "/" + program;
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), 0755);
  }

  // Runs command (program first) as the unprivileged user, with HOME, and
  // PATH the PATH folder only, in a private mount namespace where the
  // machine's own system-wide registrations are hidden.
  // systemFolders: stand-ins (FOLDER=SOURCE) for some of the system-wide
  // folders, the others being empty.
  // asRoot: as the user the tests run as (root, or root of a user
  // namespace) instead.
  RunResult run(std::vector<std::string> command,
                const std::map<std::string, std::string>& systemFolders = {},
                bool asRoot = false) const {
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      (void)!::lchown(e.path().c_str(), unprivilegedUid(), unprivilegedGid());
    }
    command.insert(command.begin(), {"/usr/bin/env", "PATH=" + pathDir()});
    std::vector<std::string> replaced;
    for (const char* d : {"/etc/opt", "/etc/chromium", "/usr/lib/mozilla", "/usr/lib64/mozilla",
                          "/snap", "/var/lib/flatpak"}) {
      if (auto own = systemFolders.find(d); own != systemFolders.end()) {
        replaced.push_back(std::string(d) + "=" + own->second);
      } else if (fs::is_directory(d)) {
        replaced.push_back(std::string(d) + "=" + dir_.path() + "/empty");
      }
    }
    std::vector<std::string> words = privateSystem(dir_.path() + "/scratch", replaced);
    if (!asRoot) {
      const std::vector<std::string> user = asUnprivileged();
      words.insert(words.end(), user.begin(), user.end());
    }
    words.insert(words.end(), command.begin(), command.end());
    RunOptions o;
    o.env["HOME"] = home();
    o.program = words[0];
    o.args.assign(words.begin() + 1, words.end());
    return runEngine(o);
  }
  RunResult ctlRun(std::vector<std::string> args,
                   const std::map<std::string, std::string>& systemFolders = {},
                   bool asRoot = false) const {
    args.insert(args.begin(), ctl());
    return run(std::move(args), systemFolders, asRoot);
  }
  std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }

 private:
  TempDir dir_;
};

inline bool usable() { return canHidePrivateSystem(); }

// True when every verdict doctor printed is SKIP: no browser was checked.
inline bool onlySkipped(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    for (const char* verdict : {"OK  ", "WARN  ", "FAIL  ", "NONE  ", "NOTE  "}) {
      if (line.rfind(verdict, 0) == 0) return false;
    }
  }
  return true;
}

// The command of the block's first "hint: vaultquillctl ..." line, split
// into words.
inline std::vector<std::string> hintCommand(const std::string& text) {
  const size_t at = text.find("hint: vaultquillctl ");
  if (at == std::string::npos) return {};
  std::istringstream words(text.substr(at + 20, text.find('\n', at) - at - 20));
  std::vector<std::string> out;
  for (std::string w; words >> w;) out.push_back(w);
  return out;
}

}  // namespace engine::test
