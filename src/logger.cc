// SPDX-License-Identifier: MIT
// PROVISIONAL: minimal logger so the tree builds; line format to be completed.
#include "logger.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace engine::logger {
namespace {
std::atomic<Level> gMinimum{Level::kWarn};

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

void writeLine(Level level, std::string_view message, const Status* err) {
  time_t t = time(nullptr);
  std::tm now;
  localtime_r(&t, &now);
  std::string line = formatLine(level, now, message, err);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}
}  // namespace

void NewConsole(Level minimum) { gMinimum.store(minimum); }

bool enabled(Level level) { return level >= gMinimum.load(); }

std::string formatLine(Level level, const std::tm& now, std::string_view message, const Status* err) {
  static constexpr const char* kTags[] = {"DBG", "INF", "WRN", "ERR", "FTL"};
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
  std::string line = time;
  line += ' ';
  line += kTags[static_cast<int>(level)];
  line += ' ';
  line += message;
  if (err != nullptr) {
    line += " error=";
    line += err->text();
  }
  line += '\n';
  return line;
}

void log(Level level, std::string_view message, const Status* err) {
  if (!enabled(level)) return;
  writeLine(level, message, err);
}

void debugf(const char* format, ...) {
  if (!enabled(Level::kDebug)) return;
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  writeLine(Level::kDebug, message, nullptr);
}

void infof(const char* format, ...) {
  if (!enabled(Level::kInfo)) return;
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  writeLine(Level::kInfo, message, nullptr);
}

void fatal(std::string_view message, const Status* err) {
  writeLine(Level::kFatal, message, err);
  std::_Exit(1);
}

}  // namespace engine::logger
