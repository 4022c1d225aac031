// SPDX-License-Identifier: MIT
// What the tests of -i and -u share: the manifest text they expect, the
// folders, and a temporary HOME owned by the user the engine runs as.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "build_info.h"
#include "engine_runner.h"

namespace engine::test {

namespace fs = std::filesystem;

inline const std::string kName(build_info::kHostIdentifier);
inline const std::string kFile = kName + ".json";

// The linux per-user folders below HOME, in writing order.
inline const char* const kFirefox = "/.mozilla/native-messaging-hosts";
inline const char* const kChrome = "/.config/google-chrome/NativeMessagingHosts";
inline const char* const kChromium = "/.config/chromium/NativeMessagingHosts";

inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The manifest text as the browsers expect it: hand-written here, so that a
// change in the writer shows up.
inline std::string expectedManifest(const std::string& exe, const std::string& listKey,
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

inline std::vector<std::string> builtInMoz() {
  return {std::begin(build_info::kMozAllow), std::end(build_info::kMozAllow)};
}
inline std::vector<std::string> builtInOrigins() {
  std::vector<std::string> out;
  for (std::string_view id : build_info::kChrAllow) {
    out.push_back("chrome-extension://" + std::string(id) + "/");
  }
  return out;
}

inline mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The lines of the plain log (colours and times removed).
inline std::vector<std::string> logLines(const RunResult& r) {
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

}  // namespace engine::test
