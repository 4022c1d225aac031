// SPDX-License-Identifier: MIT
// The console logger: one line per event on standard error, written with a
// single write, in colour whatever stderr is.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "status.h"

namespace engine::logger {

enum class Level { kDebug = 0, kInfo, kWarn, kError, kFatal };

// Sets the process-wide minimum level. Called once, by start-up, before any
// event is logged.
void NewConsole(Level minimum);

// True when events of this level are written.
bool enabled(Level level);

// Renders one log line (pure): time, tag, message, then the error field when
// err is not null. Ends in a line feed.
std::string formatLine(Level level, const std::tm& now, std::string_view message,
                       const Status* err);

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

// The fatal log event: writes the line and ends the process with status 1.
// Nothing after it runs.
[[noreturn]] void fatal(std::string_view message, const Status* err = nullptr);

}  // namespace engine::logger
