// SPDX-License-Identifier: MIT
// The option parser over any argument vector: the bytes split at zero bytes
// give the arguments, the first of them the program name. The outcome is a
// parse result, help or a wrong argument, never anything else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "fuzz_check.h"
#include "options.h"

namespace {

bool startsWith(const std::vector<std::string>& list, std::span<const std::string_view> prefix) {
  if (list.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (list[i] != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> store;
  // No bytes at all: a process started with an empty argument vector.
  while (!in.empty()) {
    const size_t at = in.find('\0');
    store.emplace_back(in.substr(0, at));
    if (at == std::string_view::npos) break;
    in.remove_prefix(at + 1);
  }
  std::vector<char*> argv;
  argv.reserve(store.size());
  for (std::string& s : store) argv.push_back(s.data());

  engine::Options options = engine::defaultOptions();
  std::string diag;
  const std::optional<int> status =
      engine::parseOptions(std::span<char* const>(argv.data(), argv.size()), &options, &diag);

  const std::string usage = engine::usageText(store.empty() ? "" : store[0]);
  if (!status) {
    // Parsed: nothing to say, and the built-in lists are still in front.
    FUZZ_CHECK(diag.empty());
    FUZZ_CHECK(startsWith(options.chrAllow.items(), engine::build_info::kChrAllow));
    FUZZ_CHECK(startsWith(options.mozAllow.items(), engine::build_info::kMozAllow));
  } else if (*status == 0) {
    FUZZ_CHECK(diag == usage);  // help: the usage text alone
  } else {
    // A wrong argument: one message line, then the usage text.
    FUZZ_CHECK(*status == 2);
    FUZZ_CHECK(diag.size() > usage.size() + 1);
    FUZZ_CHECK(diag.compare(diag.size() - usage.size(), usage.size(), usage) == 0);
    FUZZ_CHECK(diag[diag.size() - usage.size() - 1] == '\n');
  }
  return 0;
}
