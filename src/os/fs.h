// SPDX-License-Identifier: MIT
// The file system, behind Status values. Every call that takes a path refuses
// a path holding a zero byte with EINVAL ("invalid argument"): a C string
// would end there and name another file.
#pragma once

#include <sys/types.h>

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
};

// Lists a folder without "." and "..", sorted by the names' bytes. Each
// entry's type comes from the listing itself where the file system reports it
// there, else from an lstat; an entry removed before that lstat is left out.
Status listDir(const std::string& path, std::vector<DirEntry>* entries);

// The most bytes taken from an object that is neither a regular file nor a
// folder (a named pipe, a device) before its read fails with EFBIG.
inline constexpr size_t kMaxSpecialFileBytes = 1 << 20;

// Reads a whole file, following symbolic links. A regular file is read to its
// end, whatever its size. Any other object never makes the call wait: it is
// opened and read without blocking, what it holds at that moment is its text
// (a named pipe with no writer gives ""), and more than kMaxSpecialFileBytes
// fail with EFBIG ("file too large"). A folder fails with EISDIR, a socket
// with ENXIO ("no such device or address").
Status readWholeFile(const std::string& path, std::string* contents);

// Creates a new file (never replacing anything at the path, not even a
// symbolic link) with the given permission bits, reduced by the umask, writes
// data into it and flushes it to stable storage before closing. When writing,
// flushing or closing fails, the file just created is removed again, so no
// partial file is left behind; the failure is returned either way.
Status createExclusive(const std::string& path, std::string_view data, mode_t mode);

// Writes data as the whole content of the file: a missing file is created with
// the permission bits (reduced by the umask); an existing one is truncated and
// keeps its own bits.
Status writeWholeFile(const std::string& path, std::string_view data, mode_t mode);

// Creates a folder and all missing parents; an existing folder is accepted.
Status mkdirAll(const std::string& path, mode_t mode);

// Removes a file or an empty folder.
Status removePath(const std::string& path);

// Reads until the buffer is full. Ends of input: before the first byte,
// Status::endOfInput(); after it, "unexpected EOF". Retries EINTR.
Status readFull(int fd, char* buf, size_t size);

// Writes all bytes to fd, retrying short writes and EINTR.
Status writeAll(int fd, std::string_view data);

}  // namespace engine::os
