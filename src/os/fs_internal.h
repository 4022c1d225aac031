// SPDX-License-Identifier: MIT
// Helpers shared by the file system files of this folder only.
#pragma once

#include <string>

namespace engine::os {

// A C string would end at a zero byte and name another file.
inline bool hasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace engine::os
