// SPDX-License-Identifier: MIT
#include "os/path.h"

namespace engine::os {

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool isPlainFileName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace engine::os
