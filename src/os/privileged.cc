// SPDX-License-Identifier: MIT
#include "os/privileged.h"

#include <cstdlib>
#include <string_view>

#include "os/fs.h"
#include "os/path.h"

namespace engine::os {
namespace {

// Set once at start-up, before any thread or child exists, and never again.
bool entered = false;
std::vector<std::string>& fixed() {
  static std::vector<std::string> env;
  return env;
}
std::string& fixedPath() {
  static std::string path;
  return path;
}

}  // namespace

void enterPrivilegedContext(const std::string& home) {
  fixed() = fixedEnvironment(home);
  for (const std::string& entry : fixed()) {
    if (std::string_view(entry).substr(0, 5) == "PATH=") fixedPath() = entry.substr(5);
  }
  entered = true;
}

bool inPrivilegedContext() { return entered; }

const std::vector<std::string>& privilegedEnvironment() { return fixed(); }

Status readEntryForDecision(int folderFd, const std::string& name, const std::string& path,
                            std::string* text) {
  if (entered) return readEntryAt(folderFd, name, path, text);
  return readWholeFileAt(folderFd, DirEntry{name, false, false}, dirName(path), text);
}

const char* programSearchPath() {
  if (entered) return fixedPath().c_str();
  return std::getenv("PATH");
}

}  // namespace engine::os
