// SPDX-License-Identifier: MIT
// The file system, behind Status values. Every call that takes a path refuses
// a path holding a zero byte with EINVAL ("invalid argument"): a C string
// would end there and name another file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace engine::os {

// Succeeds when the path's status can be obtained, following symbolic links.
// isNotFound() on the failure tells "nothing there" (ENOENT) apart.
Status statPath(const std::string& path);

struct DirEntry {
  std::string name;
  bool isDirectory = false;  // the entry's own type: a link to a folder is not one
  bool isRegular = false;    // the entry's own type is a regular file (not a link)
  // Listed in a folder where no other user can add, remove or replace an
  // entry (it belongs to the engine's user or root and only they may write to
  // it): the type above holds unless that user changes the entry.
  bool ownersFolder = false;
};

// Succeeds when anything at all stands at the path, a symbolic link (even a
// dangling one) included: its own status, links not followed.
Status lstatPath(const std::string& path);
// lstatPath for the entry name of the folder held open as folderFd (path
// names it in failures).
Status lstatPathAt(int folderFd, const std::string& name, const std::string& path);

// Lists a folder without "." and "..", sorted by the names' bytes. Each
// entry's type comes from the listing itself where the file system reports it
// there, else from an lstat; an entry removed before that lstat is left out.
Status listDir(const std::string& path, std::vector<DirEntry>* entries);

// Opens a folder for listDirAt and readWholeFileAt: its entries are then found
// in that folder, however its path changes meanwhile, and no path longer than
// the folder's own is ever formed.
Status openFolder(const std::string& path, int* fd);
// listDir for a folder opened by openFolder; path only names it in failures.
Status listDirAt(int folderFd, const std::string& path, std::vector<DirEntry>* entries);

// The most bytes a file may hold to be read whole: at least the largest
// message a browser sends (64 MiB), so a key it stored can be read back.
// Larger files fail with EFBIG ("file too large") before a byte is read.
inline constexpr size_t kMaxFileBytes = size_t{64} << 20;

// The most bytes taken from an object that is neither a regular file nor a
// folder (a named pipe) before its read fails with EFBIG.
inline constexpr size_t kMaxSpecialFileBytes = 1 << 20;

// Reads a whole file, following symbolic links. A regular file is read to its
// end, up to kMaxFileBytes. A device (character or block) or a socket is
// never opened: opening one can act on it (a serial line, a tape, a
// terminal); it fails with "not a regular file". A named pipe never makes the
// call wait: it is opened and read without blocking, what it holds at that
// moment is its text (with no writer: ""), and more than kMaxSpecialFileBytes
// fail with EFBIG. A folder fails with EISDIR.
Status readWholeFile(const std::string& path, std::string* contents);
// The same for an entry listed by listDirAt in the folder opened by
// openFolder as folderPath (which only names the file in failures). The
// entry's type is looked at when it is opened, not taken from the listing:
// the entry may have been replaced since (by a link to a device, say). A
// regular entry of an owner's folder (ownersFolder) is opened at once, without
// following a link: no one else can have put anything else at its name.
Status readWholeFileAt(int folderFd, const DirEntry& entry, const std::string& folderPath,
                       std::string* contents);

// Reads the regular file standing as the entry name of the folder held open
// as folderFd (path names it in failures) itself: a link there is never
// followed (ELOOP), anything else than a regular file is never opened
// (EINVAL), and an entry replaced between the look and the open fails. What a
// writer in that folder would replace is what is read, never what a link of
// another user's leads to.
Status readEntryAt(int folderFd, const std::string& name, const std::string& path,
                   std::string* contents);

// Creates a new file (never replacing anything at the path, not even a
// symbolic link) with the given permission bits, reduced by the umask, holding
// data: the data is written to a new temporary file in the same folder
// (temp_name.h; the owner's alone until it is whole), flushed to stable
// storage, and then given the path's name only if nothing stands there, and
// the folder is flushed. So the file at the path is whole from the moment it
// exists, and a process killed at any byte leaves no file there, only its
// temporary file, which the next call for that name in that folder removes.
// On a failure the temporary file is removed and the failure returned, named
// by the path asked for.
Status createExclusive(const std::string& path, std::string_view data, mode_t mode);

// Writes data as the whole content of the file: a missing file is created with
// the permission bits (reduced by the umask); an existing one is truncated and
// keeps its own bits.
Status writeWholeFile(const std::string& path, std::string_view data, mode_t mode);

// Creates a folder and all missing parents; an existing folder is accepted.
// The path is walked in a loop, never by recursion, whatever its depth. With
// exactMode, the folders created get mode whatever the umask.
Status mkdirAll(const std::string& path, mode_t mode, bool exactMode = false);
// mkdirAll that hands over the folder at path, held open in *folderFd (the
// caller closes it). Each missing folder is made in its open parent (mkdirat)
// and then opened without following a link, so that a link put in its place
// meanwhile is never followed nor given a mode: that fails with ENOTDIR. With
// exactMode its mode is set through that descriptor. Parts that already exist
// are followed as any lookup follows them.
Status mkdirAllAt(const std::string& path, mode_t mode, bool exactMode, int* folderFd);

// Removes a file or an empty folder.
Status removePath(const std::string& path);
// removePath for the entry name of the folder held open as folderFd (path
// names it in failures); a link there is removed itself.
Status removePathAt(int folderFd, const std::string& name, const std::string& path);

// Removes an empty folder, and only a real one: a symbolic link to a folder
// fails with ENOTDIR ("not a directory") and stays.
Status removeEmptyFolder(const std::string& path);
// removeEmptyFolder for the entry name of the folder held open as folderFd.
Status removeEmptyFolderAt(int folderFd, const std::string& name, const std::string& path);

// Replaces the file at path atomically: the data goes to a new temporary file
// in the same folder, which is flushed to stable storage, given exactly the
// permission bits mode (no umask) and then renamed over path. Whatever stood
// at path (a file, a symbolic link, a named pipe) is replaced, never written
// through. On failure the temporary file is removed and path is untouched.
Status replaceFile(const std::string& path, std::string_view data, mode_t mode);
// replaceFile for the file named base in the folder held open as folderFd
// (folderPath names the folder in failures): whatever becomes of the folder's
// path meanwhile, the file lands in that folder.
Status replaceFileAt(int folderFd, const std::string& folderPath, const std::string& base,
                     std::string_view data, mode_t mode);

// The permission bits of the regular file at path (links not followed), in
// *bits; false when nothing, or something else than a regular file, stands
// there or its status cannot be read.
bool regularFileBits(const std::string& path, mode_t* bits);
// The same for the entry name of the folder held open as folderFd.
bool regularFileBitsAt(int folderFd, const std::string& name, mode_t* bits);

// The process's file-creation mask.
mode_t currentUmask();

// Takes an exclusive lock (flock) on the folder at path, waiting at most
// wait for another holder to let go, and keeps it while *fd stays open. A
// holder that keeps it longer gives ETIMEDOUT. A missing folder is not an
// error: *fd stays -1 (nothing to lock).
Status lockFolder(const std::string& path, std::chrono::milliseconds wait, int* fd);

// Reads until the buffer is full. Ends of input: before the first byte,
// Status::endOfInput(); after it, "unexpected EOF". Retries EINTR.
Status readFull(int fd, char* buf, size_t size);

// Writes all bytes to fd, retrying short writes and EINTR.
Status writeAll(int fd, std::string_view data);

}  // namespace engine::os
