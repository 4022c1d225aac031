// SPDX-License-Identifier: MIT
// What a diagnosis needs to know about a path: its type, owner and mode,
// whether this user may run it, and who could replace it.
#pragma once

#include <sys/types.h>

#include <string>

#include "os/user_id.h"
#include "status.h"

namespace engine::os {

enum class FileType { kRegular, kDirectory, kLink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  mode_t mode = 0;  // permission bits, sticky bit included
  UserId owner = 0;  // on Windows always 0 (owners are not numbers there)
};

// The status of path; followLinks false describes a link itself.
Status fileInfo(const std::string& path, bool followLinks, FileInfo* info);

// True when the real user of this process may execute path.
bool mayExecute(const std::string& path);

// The real user id of this process.
UserId realUserId();

// path with every symbolic link and "."/".." resolved (it must exist).
Status resolvePath(const std::string& path, std::string* resolved);

// A new, empty folder below the system's temporary folder, mode 0700 (on
// Windows: below the user's own temporary folder).
Status makeTempFolder(std::string* path);

}  // namespace engine::os
