// SPDX-License-Identifier: MIT
// Whether someone else could replace a file: the check that keeps a browser
// from starting a program another user controls, and that keeps root from
// running or trusting one.
#pragma once

#include <string>

#include "os/scoped_fd.h"
#include "os/user_id.h"
#include "status.h"

namespace engine::os {

// Walks path the way the kernel resolves it, from "/" (a relative path from
// the working folder), one part at a time on open descriptors: a symbolic
// link is followed where it stands, ".." leads to the parent of the folder
// actually reached. Every object met on the way is checked: it must be owned
// by root or by trusted, and must not be writable by group or others, except
// a folder with the sticky bit (like /tmp), in which others cannot rename or
// remove entries they do not own; a link's own mode means nothing, its owner
// and folder count. Fails with "PATH: owned by uid N" or "PATH: writable by
// group or others" for the last one met that is not so, PATH being where the
// walk stood (links resolved), or with the failure to look at a part. A path that does not exist yet is checked as
// far as it exists: what matters is who could create the rest.
Status checkNotReplaceable(const std::string& path, UserId trusted);

// What openNotReplaceable found at the end of a path, held open so that what
// is used afterwards is the very object that was checked.
struct CheckedFile {
  ScopedFd fd;        // the object itself (for looking at and running, not reading)
  ScopedFd folder;    // the folder holding it (for reading it, or as a working folder)
  std::string path;   // where it was found, links and ".." resolved
  std::string name;   // its name in folder
  bool isRegular = false;
};

// checkNotReplaceable for an object that must exist, which is then held open
// in *file.
Status openNotReplaceable(const std::string& path, UserId trusted, CheckedFile* file);

// The path a failure of the checks above names as the one at fault ("P" of
// "P: owned by uid N"); "" for a failure of another kind.
std::string culpritOf(const Status& failure);

}  // namespace engine::os
