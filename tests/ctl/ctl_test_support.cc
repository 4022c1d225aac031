// SPDX-License-Identifier: MIT
#include "ctl/ctl_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine_runner.h"

namespace engine::test {

// Finds the first label followed by a colon, steps back to the start of that line so the verdict
// word in front is kept, then takes in the indented lines below. With "OK  Chromium, per user: x\n
// a\nFAIL", the result runs from "OK" through "a", without the newline after it.
std::string doctorBlock(const std::string& out, const std::string& label) {
  const size_t line = out.find(label + ":");
  if (line == std::string::npos) return "";
  const size_t before = out.rfind('\n', line);
  const size_t start = before == std::string::npos ? 0 : before + 1;
  size_t end = out.find('\n', line);
  // When the newline is the last character, end + 1 equals the size, which compare accepts as an
  // empty range, so the loop stops there.
  while (end != std::string::npos && out.compare(end + 1, 6, "      ") == 0) {
    end = out.find('\n', end + 1);
  }
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The iterator does not yield dir itself, hence the separate chown at the end. Failures are
// ignored, so an entry that cannot be handed over keeps its owner.
void giveToUnprivileged(const std::string& dir) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    (void)!::lchown(e.path().c_str(), unprivilegedUid(), unprivilegedGid());
  }
  (void)!::chown(dir.c_str(), unprivilegedUid(), unprivilegedGid());
}

std::string unshareProgram() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    std::string p = std::string(dir) + "/unshare";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "unshare";
}

namespace {

// The opening words only: callers must still append the scratch folder, the replacements and "--",
// in that order.
std::vector<std::string> namespaceWords(bool user) {
  std::vector<std::string> w = {unshareProgram(), user ? "-Urm" : "-m", "sh", CTL_PRIVATE_SYSTEM};
  if (user) w.insert(w.end(), {"--tmp", std::filesystem::temp_directory_path().string()});
  return w;
}

// Which namespace works here: tried once, the way the tests use it (a
// replaced folder, one made in an overlay of its parent, and the unprivileged
// user inside).
enum class Kind { kNone, kMount, kUser };
Kind namespaceKind() {
  // The static runs the probe on first use and keeps its answer for the whole process.
  static const Kind kind = [] {
    const bool root = ::geteuid() == 0;
    if (root && unprivilegedUid() == 0) return Kind::kNone;
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/scratch");
    std::filesystem::create_directories(dir.path() + "/empty");
    std::filesystem::create_directories(dir.path() + "/parent");
    RunOptions o;
    // The words are put together here because privateSystem and asUnprivileged both ask
    // namespaceKind, which would re-enter this static while it is still being initialized.
    std::vector<std::string> words = namespaceWords(!root);
    o.program = words[0];
    o.args.assign(words.begin() + 1, words.end());
    // parent exists but parent/made does not, so the probe also covers a folder that has to be
    // created.
    o.args.insert(o.args.end(), {dir.path() + "/scratch", dir.path() + "/parent/made=" + dir.path() + "/empty", "--"});
    if (!root) {
      o.args.insert(o.args.end(), {unshareProgram(), "--map-user=" + std::to_string(::getuid()),
                                   "--map-group=" + std::to_string(::getgid())});
    }
    o.args.push_back("true");
    if (runEngine(o).exitCode != 0) return Kind::kNone;
    return root ? Kind::kMount : Kind::kUser;
  }();
  return kind;
}

}  // namespace

bool canHidePrivateSystem() { return namespaceKind() != Kind::kNone; }

bool hidesInUserNamespace() { return namespaceKind() == Kind::kUser; }

std::vector<std::string> privateSystem(const std::string& scratch,
                                       const std::vector<std::string>& replacements) {
  if (!canHidePrivateSystem()) return {};
  std::vector<std::string> w = namespaceWords(hidesInUserNamespace());
  w.push_back(scratch);
  w.insert(w.end(), replacements.begin(), replacements.end());
  w.push_back("--");
  return w;
}

// The ids are read in the test process, before any namespace is entered, so they are the real
// ones, such as 1000 and not 0. Call it only where canHidePrivateSystem holds: without a namespace
// it would still return the setpriv words.
std::vector<std::string> asUnprivileged() {
  if (hidesInUserNamespace()) {
    return {unshareProgram(), "--map-user=" + std::to_string(::getuid()),
            "--map-group=" + std::to_string(::getgid())};
  }
  return {"setpriv", "--reuid=" + std::to_string(unprivilegedUid()),
          "--regid=" + std::to_string(unprivilegedGid()), "--clear-groups"};
}

bool canUseNamespaces() {
  static const bool ok = [] {
    if (::geteuid() != 0 || unprivilegedUid() == 0 || unshareProgram().empty()) return false;
    RunOptions o;
    o.program = unshareProgram();
    o.args = {"-m", "true"};
    return runEngine(o).exitCode == 0;
  }();
  return ok;
}

void writeFile(const std::string& file, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the mode changes.
  std::ofstream(file, std::ios::binary) << text;
  ::chmod(file.c_str(), mode);
}

// A failed ASSERT returns from this helper only; the calling test records the failure and carries
// on.
void toNobody(const std::string& path) {
  ASSERT_EQ(::lchown(path.c_str(), unprivilegedUid(), unprivilegedGid()), 0) << path;
}

}  // namespace engine::test
