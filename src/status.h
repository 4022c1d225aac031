// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>

namespace engine {

// The outcome of an operation: success, or a failure with the text that
// reaches the user verbatim and, for system failures, the errno behind it.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success

  // "<context>: <errno text>", e.g. "open /a/b: no such file or directory".
  // An empty context gives the errno text alone.
  static Status fromErrno(const std::string& context, int errnum);
  static Status failure(std::string text) { return Status(std::move(text), 0); }
  // The input ended before its first byte: "nothing to do", not an error.
  static Status endOfInput() { return Status("EOF", kEndOfInput); }

  bool ok() const { return !failed_; }
  bool isNotFound() const;  // ENOENT only
  bool isEndOfInput() const { return errnum_ == kEndOfInput; }
  int errnum() const { return errnum_; }
  const std::string& text() const { return text_; }

 private:
  static constexpr int kEndOfInput = -1;
  Status(std::string text, int errnum) : failed_(true), errnum_(errnum), text_(std::move(text)) {}

  bool failed_ = false;
  int errnum_ = 0;
  std::string text_;
};

// The lower-case system text for an errno value ("no such file or directory").
std::string errnoText(int errnum);

}  // namespace engine
