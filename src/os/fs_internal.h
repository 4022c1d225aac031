// SPDX-License-Identifier: MIT
// Helpers shared by the file system files of this folder only.
#pragma once

#include <sys/stat.h>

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

// Opens name, relative to folderFd (AT_FDCWD: a path), for reading without
// waiting (a named pipe with no writer) and without taking a terminal as the
// controlling one, following symbolic links, unless what it names is a
// device or a socket (isDeviceOrSocket). Returns 0 with *fd open and *st its
// status; kRefusedType for a device or a socket; else the errno of the step
// that failed, named in *step ("open" or "fstat"). Each platform's file
// says how closely it keeps a device from being opened.
int openForReading(int folderFd, const char* name, int* fd, struct stat* st, const char** step);

}  // namespace engine::os
