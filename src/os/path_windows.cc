// SPDX-License-Identifier: MIT
#include "os/path.h"
#include "os/win32_windows.h"

namespace engine::os {
namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool isAbsolutePath(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && isSlash(path[2])) return true;
  return path.size() >= 2 && isSlash(path[0]) && isSlash(path[1]);
}

bool isPlainFileName(std::string_view name) {
  if (name.find_first_of("/\\:") != std::string_view::npos || name == "." || name == "..") {
    return false;
  }
  return name.empty() || !win::isDeviceName(win::widen(name));
}

}  // namespace engine::os
