// SPDX-License-Identifier: MIT
#include "logger.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/stream.h"
#include "quote.h"
#include "utf8.h"

namespace engine::logger {
namespace {

std::atomic<Level> gMinimum{Level::kWarn};
std::atomic<bool> gPlain{false};
std::atomic<bool> gEscape{false};

constexpr std::string_view kTags[] = {"DBG", "INF", "WRN", "ERR", "FTL"};

// A piece wrapped in a select-graphic-rendition colour sequence.
void appendColoured(std::string* line, std::string_view code, std::string_view piece) {
  *line += "\x1b[";
  *line += code;
  *line += 'm';
  *line += piece;
  *line += "\x1b[0m";
}

void appendTag(std::string* line, Level level) {
  const std::string_view tag = kTags[static_cast<int>(level)];
  switch (level) {
    case Level::kDebug: appendColoured(line, "33", tag); break;
    case Level::kInfo: appendColoured(line, "32", tag); break;
    case Level::kWarn: appendColoured(line, "31", tag); break;
    case Level::kError:
    case Level::kFatal: {
      std::string red;
      appendColoured(&red, "31", tag);
      appendColoured(line, "1", red);  // red, then bold around it
      break;
    }
  }
}

bool needsQuote(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b <= 0x20 || b >= 0x7F || b == '"' || b == '\\';
  });
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

void emit(Level level, std::string_view message, const Status* err) {
  // localtime_r need not read the time zone itself. It is read here, before
  // the first line, not at start-up: most requests log nothing, and reading
  // it opens and reads a file.
  static const bool zoneRead = (::tzset(), true);
  (void)zoneRead;
  const time_t t = ::time(nullptr);
  std::tm now{};
  ::localtime_r(&t, &now);
  const bool plain = gPlain.load(std::memory_order_relaxed);
  std::string line = formatLine(level, now, message, err);
  if (plain) line = plainLines(line);
  if (gEscape.load(std::memory_order_relaxed)) line = escapeControls(line, !plain);
  writeLine(STDERR_FILENO, line);
}

}  // namespace

void NewConsole(Level minimum) { gMinimum.store(minimum); }

void usePlainLines(bool plain) { gPlain.store(plain); }

void escapeControlCharacters(bool escape) { gEscape.store(escape); }

std::string plainLines(std::string_view text) {
  std::string out;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x1b') {
      // A control sequence runs to its final byte, 0x40 to 0x7E.
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7e)) ++i;
      }
      continue;
    }
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.find_first_not_of(" \t\r") != std::string::npos) out += line + '\n';
    line.clear();
  }
  if (line.find_first_not_of(" \t\r") != std::string::npos) out += line;
  return out;
}

bool enabled(Level level) { return level >= gMinimum.load(std::memory_order_relaxed); }

std::string fieldValue(std::string_view value) {
  std::string clean = utf8::sanitize(value);
  return needsQuote(clean) ? quoteText(clean) : clean;
}

std::string formatLine(Level level, const std::tm& now, std::string_view message,
                       const Status* err) {
  return formatLine(level, now, message, err, {});
}

std::string formatLine(Level level, const std::tm& now, std::string_view message,
                       const Status* err, std::span<const Field> fields) {
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
  std::string line;
  appendColoured(&line, "90", time);
  line += ' ';
  appendTag(&line, level);
  line += ' ';
  line += utf8::sanitize(message);  // verbatim: a line feed stays a line feed

  const bool hasError = err != nullptr && !err->ok();
  if (hasError || !fields.empty()) line += ' ';
  if (hasError) {
    appendColoured(&line, "31", "error=");
    appendColoured(&line, "31", fieldValue(err->text()));
  }
  std::vector<Field> sorted(fields.begin(), fields.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Field& a, const Field& b) { return a.name < b.name; });
  bool first = !hasError;
  for (const Field& f : sorted) {
    if (!first) line += ' ';
    first = false;
    appendColoured(&line, "36", std::string(f.name) + "=");
    line += fieldValue(f.value);
  }
  line += '\n';
  return line;
}

void writeLine(int fd, std::string_view line, WriteFn writeFn) {
  if (writeFn == nullptr) writeFn = &os::writeSome;
  std::string_view rest = line;
  while (!rest.empty()) {
    // cppcheck-suppress [danglingTemporaryLifetime, invalidLifetime] ; the caller's text outlives the call
    const ssize_t n = writeFn(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && os::waitWritable(fd)) continue;
    if (n <= 0) {
      const int errnum = n < 0 ? errno : EIO;
      // The event is lost; say so once, and go on whatever happens to that.
      const std::string notice = "log event not written: " + errnoText(errnum) + "\n";
      (void)writeFn(fd, notice.data(), notice.size());
      return;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void log(Level level, std::string_view message, const Status* err) {
  if (level == Level::kFatal) fatal(message, err);
  if (!enabled(level)) return;
  emit(level, message, err);
}

void debugf(const char* format, ...) {
  if (!enabled(Level::kDebug)) return;
  va_list args;
  va_start(args, format);
  const std::string message = vformat(format, args);
  va_end(args);
  emit(Level::kDebug, message, nullptr);
}

void infof(const char* format, ...) {
  if (!enabled(Level::kInfo)) return;
  va_list args;
  va_start(args, format);
  const std::string message = vformat(format, args);
  va_end(args);
  emit(Level::kInfo, message, nullptr);
}

void logf(Level level, const Status* err, const char* format, ...) {
  if (!enabled(level)) return;
  va_list args;
  va_start(args, format);
  const std::string message = vformat(format, args);
  va_end(args);
  if (level == Level::kFatal) fatal(message, err);
  emit(level, message, err);
}

void fatal(std::string_view message, const Status* err) {
  emit(Level::kFatal, message, err);
  // No destructors, no stdio flush, no further line: the process ends here.
  std::_Exit(1);
}

}  // namespace engine::logger
