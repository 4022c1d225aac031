// SPDX-License-Identifier: MIT
// Helpers shared by the file system files of this folder only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace engine::os {

// A C string would end at a zero byte and name another file.
inline bool hasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// Opening a device can act on it (a serial line, a tape, a terminal), and a
// socket cannot be read as a file: neither is ever opened for its content.
inline bool isDeviceOrSocket(mode_t mode) {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode);
}

// openForReading's result for a device or a socket: nothing was opened.
inline constexpr int kRefusedType = -1;
// openForReading's result for an entry it cannot open without the risk of
// opening a device instead (where the platform cannot reopen a checked file):
// nothing was opened.
inline constexpr int kRefusedUnchecked = -2;

// True when no other user can add, remove or replace entries of the folder
// whose status this is: it belongs to the engine's own user or to root, and
// neither its group nor others may write to it (an access list that grants
// writing to anyone else shows in the group bits).
inline bool onlyOwnerChanges(const struct stat& folder) {
  return (folder.st_uid == ::geteuid() || folder.st_uid == 0) &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens name, relative to folderFd (AT_FDCWD: a path), for reading without
// waiting (a named pipe with no writer) and without taking a terminal as the
// controlling one, following symbolic links, unless what it names is a
// device or a socket (isDeviceOrSocket). Returns 0 with *fd open and *st its
// status; kRefusedType for a device or a socket; kRefusedUnchecked where the
// platform cannot make sure of that for this entry; else the errno of the step
// that failed, named in *step ("open" or "fstat"). Each platform's file
// says how closely it keeps a device from being opened.
int openForReading(int folderFd, const char* name, int* fd, struct stat* st, const char** step);

// Renames from to to, both in the folder held open as folderFd, only when
// nothing stands at to (not even a dangling link): 0, or the errno (EEXIST
// when something does). Never replaces anything.
int renameNoReplace(int folderFd, const char* from, const char* to);

}  // namespace engine::os
