// SPDX-License-Identifier: MIT
// Whether someone else could replace a file: the check that keeps a browser
// from starting a program another user controls.
#pragma once

#include <sys/types.h>

#include <string>

#include "status.h"

namespace engine::os {

// Checks the object at path and every folder above it, links not followed;
// when path leads through a symbolic link, the path it resolves to is checked
// the same way. Each must be owned by root or by trusted, and must not be
// writable by group or others, except a folder with the sticky bit (like
// /tmp), in which others cannot rename or remove entries they do not own.
// Fails with "PATH: owned by uid N" or "PATH: writable by group or others"
// for the first one that is not so, or with the failure to read a status.
// A path that does not exist yet is checked from its deepest existing folder.
Status checkNotReplaceable(const std::string& path, uid_t trusted);

}  // namespace engine::os
