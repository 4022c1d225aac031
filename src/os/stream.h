// SPDX-License-Identifier: MIT
// The single write behind the logger's lines, where each system has its own.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace engine::os {

// One write of up to size bytes to fd, as write(2): the bytes written, or -1
// with errno set.
ssize_t writeSome(int fd, const void* data, size_t size);

// Waits until fd, which refused a write with EAGAIN (a pipe its reader made
// non-blocking), takes bytes again. False when the wait itself fails.
bool waitWritable(int fd);

// True when fd is a terminal (on Windows: a console).
bool isTerminal(int fd);

}  // namespace engine::os
