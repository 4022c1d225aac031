// SPDX-License-Identifier: MIT
#include "ctl/ctl_test_support.h"

#include <unistd.h>

#include <filesystem>

#include "engine_runner.h"

namespace engine::test {

std::string doctorBlock(const std::string& out, const std::string& label) {
  const size_t line = out.find(label + ":");
  if (line == std::string::npos) return "";
  const size_t before = out.rfind('\n', line);
  const size_t start = before == std::string::npos ? 0 : before + 1;
  size_t end = out.find('\n', line);
  while (end != std::string::npos && out.compare(end + 1, 6, "      ") == 0) {
    end = out.find('\n', end + 1);
  }
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void giveToUnprivileged(const std::string& dir) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    (void)::lchown(e.path().c_str(), unprivilegedUid(), unprivilegedGid());
  }
  (void)::chown(dir.c_str(), unprivilegedUid(), unprivilegedGid());
}

std::string unshareProgram() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    std::string p = std::string(dir) + "/unshare";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "unshare";
}

}  // namespace engine::test
