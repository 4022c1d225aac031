// SPDX-License-Identifier: MIT
// What the tests of vaultquillctl run as root among another user's files
// share: a root-owned temporary folder with stand-ins for the system-wide
// browser folders, engines that leave a marker when run, and vaultquillctl
// run in a private mount namespace over those folders.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "build_info.h"
#include "ctl/ctl_test_support.h"
#include "engine_runner.h"

namespace engine::test {

namespace fs = std::filesystem;

inline const std::string kHost(build_info::kHostIdentifier);

inline std::string manifest(const std::string& path) {
  return "{\n  \"name\": \"" + kHost + "\",\n  \"description\": \"d\",\n  \"path\": \"" + path +
         "\",\n  \"type\": \"stdio\",\n  \"allowed_origins\": [\n    \"chrome-extension://" +
         std::string(build_info::kChrAllow[0]) + "/\"\n  ]\n}";
}

inline std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// A temporary folder (root's, 0700) with the stand-in for /etc/chromium and
// a HOME, and a marker file that any engine run as root leaves behind.
class RootFixture {
 public:
  RootFixture() {
    for (const char* d : {"etc/native-messaging-hosts", "home", "scratch", "empty", "rootbin"}) {
      fs::create_directories(path(d));
    }
  }
  std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }
  std::string systemManifest() const {
    return path("etc/native-messaging-hosts/" + kHost + ".json");
  }
  std::string marker() const { return path("marker"); }
  bool ran() const { return fs::exists(marker()); }

  // An engine that leaves the marker and replies null.
  std::string engine(const std::string& rel) const {
    std::string file = path(rel);
    fs::create_directories(fs::path(file).parent_path());
    writeFile(file, "#!/bin/sh\necho ran >> " + marker() + "\nprintf '\\004\\000\\000\\000null'\n",
              0755);
    return file;
  }

  // Runs vaultquillctl as root, HOME set, /etc/chromium replaced by etc/ and
  // the other system-wide browser folders by empty ones.
  RunResult ctl(const std::vector<std::string>& args, const std::string& home = "",
                const std::vector<std::string>& before = {}) const {
    RunOptions o;
    o.program = findProgram("unshare");
    o.args = {"-m", CTL_PRIVATE_SYSTEM, path("scratch"), "/etc/chromium=" + path("etc")};
    for (const char* d : {"/etc/opt", "/usr/lib/mozilla", "/usr/lib64/mozilla"}) {
      if (auto own = systemFolders.find(d); own != systemFolders.end()) {
        o.args.push_back(std::string(d) + "=" + own->second);
      } else if (fs::is_directory(d)) {
        o.args.push_back(std::string(d) + "=" + path("empty"));
      }
    }
    o.args.push_back("--");
    o.args.insert(o.args.end(), before.begin(), before.end());
    o.args.push_back(CTL_PATH);
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env["HOME"] = home.empty() ? path("home") : home;
    for (const auto& [name, value] : env) o.env[name] = value;
    return runEngine(o);
  }

  // Stand-ins (FOLDER=SOURCE) for system-wide folders that are otherwise
  // empty, and more environment for vaultquillctl.
  std::map<std::string, std::string> systemFolders;
  std::map<std::string, std::string> env;

 private:
  TempDir dir_;
};

// An engine that logs its name and replies null.
inline std::string namedEngine(const RootFixture& f, const std::string& name) {
  std::string file = f.path("rootbin/" + name);
  writeFile(file, "#!/bin/sh\necho " + name + " >&2\nprintf '\\004\\000\\000\\000null'\n", 0755);
  return file;
}

}  // namespace engine::test
