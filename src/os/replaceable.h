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
// On Windows the same walk reads each object's owner and access-control
// list instead (os/acl_trust.h): trusted 0 trusts the system's own accounts
// only, 1 also this process's user; the failures name an account
// ("PATH: owned by S-1-5-21-...", "PATH: writable by Everyone (S-1-1-0)"),
// and a folder others may only add entries to passes as a sticky one does.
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

// Reads the regular file that openNotReplaceable held open in file, at most
// maxBytes (more fail with EFBIG). It is opened for reading by its name in
// the folder it was found in, without following a link, and read only when
// what opened is the very object that was checked: anything else standing
// there by then fails with "PATH: replaced since it was checked".
Status readCheckedFile(const CheckedFile& file, size_t maxBytes, std::string* text);

// A new, empty folder of this process's user, mode 0700, for a process that
// trusts nothing another user could change: it is made in TMPDIR when
// TMPDIR passes checkNotReplaceable (for root and trusted), else in /tmp,
// which must pass it too (a folder with the sticky bit owned by root does).
// The base folder is held open; the new folder is made and removed in it
// (removeTempFolder), never through its path again.
struct TempFolder {
  ScopedFd base;     // the folder it was made in
  std::string name;  // its name there
  std::string path;  // its path, for a program that needs one
};
Status makeTempFolderChecked(UserId trusted, TempFolder* folder);
// Removes the folder makeTempFolderChecked made (it must be empty again).
Status removeTempFolder(const TempFolder& folder);

// What holdFolder accepts on its way to a folder.
enum class Walk {
  // Every link is followed, as any lookup follows it: a user acting on their
  // own files.
  kFollow,
  // Folders of any owner are walked through, but a link is followed only
  // where neither it nor the folder holding it could have been put there or
  // replaced by another user (both pass the check above): root acting in a
  // folder a user named on its command line.
  kTrustedLinks,
  // Every object met must pass the check above, links included: what root
  // writes or removes for every user, or in its own home.
  kAllTrusted,
};

// How holdFolder walks, and whether it makes what is missing.
struct FolderWalk {
  Walk rule = Walk::kFollow;
  UserId trusted = 0;       // besides root, the owner whose objects pass
  bool create = false;     // make missing folders (else a missing one fails, isNotFound)
  mode_t mode = 0755;      // for folders made: reduced by the umask unless exactMode
  bool exactMode = false;  // folders made get mode whatever the umask
};

// A folder reached by holdFolder: everything done in it afterwards goes
// through fd, whatever becomes of its path.
struct HeldFolder {
  ScopedFd fd;       // the folder, for *at() calls (not for listing)
  ScopedFd parent;   // the folder holding it, when the path's last part is a
                     // real folder (not a link, not ".."); else closed
  std::string name;  // that last part's name in parent
};

// Walks path one part at a time from "/" (a relative path: from the working
// folder) on open descriptors, never by path: each folder is opened in the
// one before with O_NOFOLLOW, each link is read where it stands and followed
// only as how.rule allows, and each folder made (mkdirat) is opened without
// following a link, so that a link put in its place is never followed nor
// given a mode. A failure names the path at fault: "P: owned by uid N" or
// "P: writable by group or others" (the check above), "P: a link another
// user could replace is not followed", or the step that failed.
Status holdFolder(const std::string& path, const FolderWalk& how, HeldFolder* out);

// The path a failure of the checks above names as the one at fault ("P" of
// "P: owned by uid N"); "" for a failure of another kind.
std::string culpritOf(const Status& failure);

}  // namespace engine::os
