// SPDX-License-Identifier: MIT
// The console logger: one line per event on standard error, written with a
// single write, in colour whatever stderr is.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "status.h"

namespace engine::logger {

enum class Level { kDebug = 0, kInfo, kWarn, kError, kFatal };

// Sets the process-wide minimum level. Called once, by start-up, before any
// event is logged.
void NewConsole(Level minimum);

// From now on, lines are written as plainLines makes them: for a program
// whose standard error is not a terminal, or whose user asked for no colour.
// The engine itself never calls it: its lines keep their colours.
void usePlainLines(bool plain);

// From now on, each line's control characters are escaped as
// escapeControls does (its colours kept unless lines are plain): for a
// program whose messages carry text from files or other programs. The engine
// itself never calls it: its notices stay exactly as they are.
void escapeControlCharacters(bool escape);

// text without its colour sequences (ESC '[' ... final byte; any other
// escape byte is dropped too) and without lines left blank (pure).
std::string plainLines(std::string_view text);

// True when events of this level are written.
bool enabled(Level level);

// A named text field of an event other than the error.
struct Field {
  std::string_view name;
  std::string_view value;
};

// Renders one log line (pure): time, tag, message, then the error field when
// err is a failure, then the other fields in byte order of their names. Ends
// in a line feed.
std::string formatLine(Level level, const std::tm& now, std::string_view message,
                       const Status* err);
std::string formatLine(Level level, const std::tm& now, std::string_view message,
                       const Status* err, std::span<const Field> fields);

// A field value as the line shows it (before colouring): invalid UTF-8 bytes
// become U+FFFD, and a value holding a space, a control character, a quote, a
// backslash, 0x7F or any non-ASCII character is quoted.
std::string fieldValue(std::string_view value);

// Writes an event when its level passes the minimum. err may be null.
void log(Level level, std::string_view message, const Status* err = nullptr);
inline void debug(std::string_view message, const Status* err = nullptr) {
  log(Level::kDebug, message, err);
}
inline void info(std::string_view message, const Status* err = nullptr) {
  log(Level::kInfo, message, err);
}
inline void warn(std::string_view message, const Status* err = nullptr) {
  log(Level::kWarn, message, err);
}
inline void error(std::string_view message, const Status* err = nullptr) {
  log(Level::kError, message, err);
}

// The printf-style debug shortcut; nothing is formatted below the minimum.
void debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same at info level.
void infof(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same at any level below fatal, with an optional error attached.
void logf(Level level, const Status* err, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The fatal log event: writes the line and ends the process with status 1.
// Nothing after it runs.
[[noreturn]] void fatal(std::string_view message, const Status* err = nullptr);

// Writes one finished line to fd with a single write (short writes and EINTR
// are continued). When the line cannot be written, one attempt is made to say
// so on the same descriptor; nothing else happens. writeFn stands in for
// write(2) in tests.
using WriteFn = ssize_t (*)(int fd, const void* data, size_t size);
void writeLine(int fd, std::string_view line, WriteFn writeFn = nullptr);

}  // namespace engine::logger
