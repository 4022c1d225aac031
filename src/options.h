// SPDX-License-Identifier: MIT
// The command line: eight options, their syntax and the usage text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The ordered list behind a repeatable option (-c, -m).
class ArrayID {
 public:
  ArrayID() = default;
  explicit ArrayID(std::vector<std::string> items) : items_(std::move(items)) {}
  // A list that starts with the texts of first (which must outlive it). They
  // are copied in only when the items are first asked for: a process started
  // for one request never asks, and is spared the copies.
  explicit ArrayID(std::span<const std::string_view> first) : first_(first) {}
  // Appends text unchanged: nothing is split, trimmed or checked. Never fails.
  void Set(std::string text) { items_.push_back(std::move(text)); }
  // The text form of any list. A member, not a static function: it is one of
  // the two operations the list type offers.
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static)
  std::string String() const { return "defaultId"; }
  const std::vector<std::string>& items() const {
    if (!first_.empty()) {
      items_.insert(items_.begin(), first_.begin(), first_.end());
      first_ = {};
    }
    return items_;
  }

 private:
  mutable std::span<const std::string_view> first_;
  mutable std::vector<std::string> items_;
};

struct Options {
  bool install = false;      // -i
  bool uninstall = false;    // -u
  bool flagVersion = false;  // -V
  bool verbose = false;      // -v
  bool readable = false;     // -r
  std::string url = "_http._tcp";  // -url (no effect)
  ArrayID chrAllow;          // -c, starts with the built-in Chrome ids
  ArrayID mozAllow;          // -m, starts with the built-in Firefox ids
};

// Options with their initial values (the built-in id lists included).
Options defaultOptions();

// Parses args (args[0] is the program name as invoked). Returns the exit
// status when the process should end now (help: 0, wrong argument: 2), with
// the message and usage text for standard error in *diag; std::nullopt to go on.
std::optional<int> parseOptions(std::span<char* const> args, Options* options,
                                std::string* diag);

// The usage text for the program name as invoked.
std::string usageText(const std::string& programName);

}  // namespace engine
