// SPDX-License-Identifier: MIT
#include "logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace engine::logger {
namespace {

// The colour pieces of a line, spelled out.
std::string grey(std::string_view s) { return "\x1b[90m" + std::string(s) + "\x1b[0m"; }
std::string red(std::string_view s) { return "\x1b[31m" + std::string(s) + "\x1b[0m"; }
std::string green(std::string_view s) { return "\x1b[32m" + std::string(s) + "\x1b[0m"; }
std::string yellow(std::string_view s) { return "\x1b[33m" + std::string(s) + "\x1b[0m"; }
std::string cyan(std::string_view s) { return "\x1b[36m" + std::string(s) + "\x1b[0m"; }
// Wrapping nests: bold(red("FTL")) gives ESC[1m ESC[31m FTL ESC[0m ESC[0m, so a doubled reset is
// part of the text these tests expect.
std::string bold(std::string_view s) { return "\x1b[1m" + std::string(s) + "\x1b[0m"; }

// Sets the clock fields alone; the date fields stay zero, so the result suits output that shows
// nothing but hours, minutes and seconds.
std::tm at(int h, int m, int s) {
  std::tm t{};
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TEST(FormatLineTest, Cases) {
  const Status eof = Status::failure("unexpected EOF");
  const Status word = Status::failure("EOF");
  const Status empty = Status::failure("");
  // The literal is split after \xff because a hex escape takes in as many hex digits as follow,
  // and c, a and f are all hex digits.
  const Status tricky = Status::failure("a\"b\\c\td\x01\x7f\xff" "caf\xc3\xa9");
  const Status ok;
  struct Case {
    const char* label;
    Level level;
    std::tm now;
    std::string message;
    // Null means no error was given. The last case points at an ok Status instead, and must print
    // the same as null would.
    const Status* err;
    std::string want;
  };
  // Shared prefix of the cases timed at(7, 5, 9); it pins the zero padding, 7:5:9 becoming
  // 07:05:09.
  const std::string t = grey("07:05:09") + " ";
  // The message goes out unquoted, but bytes that are not UTF-8 are still replaced one by one: ff,
  // e2 and 82 (a cut-off sequence) give three U+FFFD. An error value is quoted and escaped as
  // well, unless it is a plain word or empty.
  const Case kCases[] = {
      {"fatal with spaced error", Level::kFatal, at(7, 5, 9), "Failed to read command", &eof,
       t + bold(red("FTL")) + " Failed to read command " + red("error=") +
           red("\"unexpected EOF\"") + "\n"},
      {"one-word error is bare", Level::kError, at(7, 5, 9), "x", &word,
       t + bold(red("ERR")) + " x " + red("error=") + red("EOF") + "\n"},
      {"debug tag", Level::kDebug, at(7, 5, 9), "found GetPaths", nullptr,
       t + yellow("DBG") + " found GetPaths\n"},
      {"info tag", Level::kInfo, at(7, 5, 9), "i", nullptr, t + green("INF") + " i\n"},
      {"warn tag", Level::kWarn, at(7, 5, 9), "no input - exit", nullptr,
       t + red("WRN") + " no input - exit\n"},
      {"midnight and late", Level::kWarn, at(23, 59, 0), "", nullptr,
       grey("23:59:00") + " " + red("WRN") + " \n"},
      {"empty message, two spaces before the error", Level::kFatal, at(7, 5, 9), "", &eof,
       t + bold(red("FTL")) + "  " + red("error=") + red("\"unexpected EOF\"") + "\n"},
      {"message is verbatim, line feed kept", Level::kWarn, at(7, 5, 9), "a \"b\"\n", nullptr,
       t + red("WRN") + " a \"b\"\n\n"},
      {"invalid UTF-8 in the message", Level::kWarn, at(7, 5, 9), "a\xff\xe2\x82z", nullptr,
       t + red("WRN") + " a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\n"},
      {"error value quoted and escaped", Level::kError, at(7, 5, 9), "m", &tricky,
       t + bold(red("ERR")) + " m " + red("error=") +
           red("\"a\\\"b\\\\c\\td\\x01\\x7f\xef\xbf\xbd" "caf\xc3\xa9\"") + "\n"},
      {"empty error text", Level::kError, at(7, 5, 9), "m", &empty,
       t + bold(red("ERR")) + " m " + red("error=") + red("") + "\n"},
      {"an ok status is no error", Level::kWarn, at(7, 5, 9), "m", &ok, t + red("WRN") + " m\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(formatLine(c.level, c.now, c.message, c.err), c.want) << c.label;
  }
}

TEST(FormatLineTest, OtherFieldsFollowTheErrorInNameOrder) {
  const Status err = Status::failure("boom");
  const Field fields[] = {{"zeta", "last one"}, {"alpha", "1"}, {"mid", "\xc2\x85"}};
  EXPECT_EQ(formatLine(Level::kInfo, at(1, 2, 3), "m", &err, fields),
            grey("01:02:03") + " " + green("INF") + " m " + red("error=") + red("boom") + " " +
                cyan("alpha=") + "1 " + cyan("mid=") + "\"\\u0085\" " + cyan("zeta=") +
                "\"last one\"\n");
  // With no message and no error the separators remain, so two spaces stand between the tag and
  // the first field.
  EXPECT_EQ(formatLine(Level::kInfo, at(1, 2, 3), "", nullptr, fields),
            grey("01:02:03") + " " + green("INF") + "  " + cyan("alpha=") + "1 " + cyan("mid=") +
                "\"\\u0085\" " + cyan("zeta=") + "\"last one\"\n");
}

TEST(FieldValueTest, QuotingRule) {
  struct Case {
    std::string_view in, want;
  };
  // Characters such as = / : leave a value bare, and so does an empty one. A space, quote,
  // backslash, control character or non-ASCII byte brings quotes, even where the character itself
  // is then shown unchanged.
  static constexpr Case kCases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a=b/c:d", "a=b/c:d"},
      {"a b", "\"a b\""},
      {"tab\t", "\"tab\\t\""},
      {"q\"", "\"q\\\"\""},
      {"back\\", "\"back\\\\\""},
      {"\x7f", "\"\\x7f\""},
      {"\x1b", "\"\\x1b\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},           // non-ASCII is quoted, shown unchanged
      {"\xff", "\"\xef\xbf\xbd\""},                 // invalid byte: U+FFFD, then quoted
      {"\xe2\x80\x8b", "\"\\u200b\""},              // not printable
  };
  for (const Case& c : kCases) EXPECT_EQ(fieldValue(c.in), c.want) << c.in;
}

// A write(2) stand-in that fails a set number of times, then records.
struct FakeSink {
  // The state is static because write is passed as a plain function with no object behind it. It
  // therefore outlives a test, and each test using the sink calls reset first.
  static inline int failuresLeft = 0;
  static inline int failErrno = 0;
  static inline size_t maxChunk = 0;  // 0: take everything
  static inline std::vector<std::string> writes;
  static ssize_t write(int /*fd*/, const void* data, size_t size) {
    // Failures are used up before anything is recorded, and follow write(2): return -1 with the
    // reason in errno.
    if (failuresLeft > 0) {
      --failuresLeft;
      errno = failErrno;
      return -1;
    }
    // Taking less than was offered imitates a short write; the caller has to send the rest itself.
    if (maxChunk != 0 && size > maxChunk) size = maxChunk;
    writes.emplace_back(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }
  static void reset(int failures, int err, size_t chunk = 0) {
    failuresLeft = failures;
    failErrno = err;
    maxChunk = chunk;
    writes.clear();
  }
};

TEST(PlainLinesTest, DropsColoursAndBlankLines) {
  const struct {
    std::string in, want;
  } kCases[] = {
      {grey("10:00:00") + " " + green("INF") + " Created manifest /a\n\n",
       "10:00:00 INF Created manifest /a\n"},
      {bold(red("ERR")) + " x " + red("error=") + red("gone") + "\n", "ERR x error=gone\n"},
      {"\n  \n\x1b[0m\na\nb", "a\nb"},
      {"no escape \x1b] ends at \x1b[12;3Hhere\n", "no escape ] ends at here\n"},
      {"cut \x1b[3", "cut "},
  };
  // A line left blank once its colours are gone is dropped too, and no line feed is added to a
  // last line lacking one. ESC [ is removed through its final letter, or to the end of the text if
  // cut off; before another character just the ESC goes.
  for (const auto& c : kCases) EXPECT_EQ(plainLines(c.in), c.want) << c.in;
}

TEST(WriteLineTest, OneWritePerLine) {
  FakeSink::reset(0, 0);
  writeLine(2, "line\n", &FakeSink::write);
  EXPECT_EQ(FakeSink::writes, std::vector<std::string>{"line\n"});
}

TEST(WriteLineTest, InterruptedAndShortWritesAreContinued) {
  // The first call fails with EINTR and must be retried; after that 8 bytes go out in chunks of 3,
  // 3 and 2.
  FakeSink::reset(1, EINTR, 3);
  writeLine(2, "abcdefg\n", &FakeSink::write);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(FakeSink::writes, (std::vector<std::string>{"abc", "def", "g\n"}));
}

TEST(WriteLineTest, AFailedLineIsReportedOnce) {
  // The single failure is spent on the line itself, so the notice that follows gets through.
  FakeSink::reset(1, ENOSPC);
  writeLine(2, "lost\n", &FakeSink::write);
  EXPECT_EQ(FakeSink::writes, std::vector<std::string>{"log event not written: no space left on device\n"});

  FakeSink::reset(5, EBADF);  // the notice fails too: nothing more is tried
  writeLine(2, "lost\n", &FakeSink::write);
  // Of five failures one went to the line and one to the notice, leaving three; a retry of either
  // would leave fewer.
  EXPECT_EQ(FakeSink::failuresLeft, 3);
  EXPECT_TRUE(FakeSink::writes.empty());
}

// A full pipe handed over non-blocking: the line waits for the reader
// instead of being lost.
TEST(WriteLineTest, FullNonBlockingPipeWaits) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  std::string filled;
  char block[4096] = {};
  // Writes until the pipe takes no more, keeping a copy of what went in so that the drained bytes
  // can be compared exactly.
  for (ssize_t n; (n = ::write(fds[1], block, sizeof block)) > 0;) filled.append(block, n);
  ASSERT_EQ(errno, EAGAIN);
  std::string drained;
  std::thread reader([&] {
    // The delay lets writeLine meet the full pipe before any room is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The 5 is the length of "line\n". The read end is non-blocking too, so an empty pipe makes
    // read fail and the loop go round; the deadline turns a lost line into a failed comparison
    // instead of a hang.
    while (drained.size() < filled.size() + 5 && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) drained.append(buf, static_cast<size_t>(n));
    }
  });
  writeLine(fds[1], "line\n");
  // The reader thread appends to drained, so it must have finished before the comparison.
  reader.join();
  EXPECT_EQ(drained, filled + "line\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(WriteLineTest, ReadOnlyDescriptorIsIgnored) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  writeLine(fds[0], "x\n");  // the read end refuses writes; nothing else happens
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LevelTest, MinimumFilters) {
  // The minimum is shared by the whole process, which is why the test ends by setting kWarn again
  // for those that run after it.
  NewConsole(Level::kWarn);
  EXPECT_FALSE(enabled(Level::kDebug));
  EXPECT_FALSE(enabled(Level::kInfo));
  EXPECT_TRUE(enabled(Level::kWarn));
  EXPECT_TRUE(enabled(Level::kError));
  EXPECT_TRUE(enabled(Level::kFatal));
  NewConsole(Level::kDebug);
  EXPECT_TRUE(enabled(Level::kDebug));
  EXPECT_TRUE(enabled(Level::kInfo));
  NewConsole(Level::kWarn);
}

// Runs fn with stderr pointed at a pipe and returns what reached it.
template <typename Fn>
std::string captureStderr(Fn fn) {
  int fds[2];
  // This text contains none of the lines a caller looks for, so its checks fail and print it.
  if (::pipe(fds) != 0) return "pipe failed";
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  // Nothing reads the pipe until fn returns, so what fn writes must fit in the pipe's buffer or
  // its write would block.
  fn();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // Both copies of the write end are closed by now, the second one by the dup2 that restored
  // stderr. That is what lets read reach end of file below rather than wait for more.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST(LevelTest, EventsBelowTheMinimumWriteNothing) {
  const Status err = Status::failure("e");
  // Five of the seven events are below kWarn; the warn and the kError logf are the two that pass
  // at that level.
  auto all = [&] {
    debug("d", &err);
    info("i");
    debugf("d%d", 1);
    infof("i%s", "2");
    logf(Level::kInfo, &err, "i%d", 3);
    warn("w");
    logf(Level::kError, &err, "e%d", 4);
  };
  NewConsole(Level::kWarn);
  std::string out = captureStderr(all);
  EXPECT_EQ(out.find("DBG"), std::string::npos) << out;
  EXPECT_EQ(out.find("INF"), std::string::npos) << out;
  EXPECT_NE(out.find(" w\n"), std::string::npos) << out;
  // The trailing space shows that the error field follows the message, whereas " w\n" above ends
  // right after it.
  EXPECT_NE(out.find(" e4 "), std::string::npos) << out;

  NewConsole(Level::kDebug);
  out = captureStderr(all);
  // Put back before the checks, since the captured text no longer depends on the level.
  NewConsole(Level::kWarn);
  EXPECT_NE(out.find(" d \x1b[31merror="), std::string::npos) << out;
  EXPECT_NE(out.find(" d1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" i2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" i3 "), std::string::npos) << out;
  // Seven events, seven lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
}

TEST(FatalTest, ExitsOneAfterItsLine) {
  NewConsole(Level::kWarn);
  const Status eof = Status::failure("unexpected EOF");
  // EXPECT_EXIT runs the statement in a child process, so the test program survives the exit. The
  // .* parts of the pattern step over the colour codes between the tag, the name and the value.
  EXPECT_EXIT(fatal("Failed to read command", &eof), testing::ExitedWithCode(1),
              "FTL.* Failed to read command .*error=.*\"unexpected EOF\"");
}

TEST(FatalTest, ExitsOneWhenStderrIsClosed) {
  // The descriptor is closed in the child alone. The empty pattern matches any output, so the exit
  // status is what is tested.
  EXPECT_EXIT(
      {
        ::close(STDERR_FILENO);
        fatal("nowhere to go");
      },
      testing::ExitedWithCode(1), "");
}

TEST(FatalTest, ExitsOneWhenStderrRefusesWrites) {
  // Unlike the closed case, descriptor 2 is open here but read-only, so writes to it fail. It also
  // shows that logf at kFatal ends the process just as fatal does.
  EXPECT_EXIT(
      {
        int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, STDERR_FILENO);
        logf(Level::kFatal, nullptr, "through %s", "logf");
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace engine::logger
