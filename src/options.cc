// SPDX-License-Identifier: MIT
// PROVISIONAL: minimal parser so the tree builds; full syntax to be completed.
#include "options.h"

#include <string_view>

#include "build_info.h"

namespace engine {

Options defaultOptions() {
  Options o;
  for (std::string_view id : build_info::kChrAllow) o.chrAllow.Set(std::string(id));
  for (std::string_view id : build_info::kMozAllow) o.mozAllow.Set(std::string(id));
  return o;
}

std::string usageText(const std::string& programName) { return "Usage of " + programName + ":\n"; }

std::optional<int> parseOptions(std::span<char* const> args, Options* options, std::string* diag) {
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "-i") options->install = true;
    else if (a == "-u") options->uninstall = true;
    else if (a == "-V") options->flagVersion = true;
    else if (a == "-v") options->verbose = true;
    else if (a == "-r") options->readable = true;
    else if (a == "-c" && i + 1 < args.size()) options->chrAllow.Set(args[++i]);
    else if (a == "-m" && i + 1 < args.size()) options->mozAllow.Set(args[++i]);
    else break;
  }
  (void)diag;
  return std::nullopt;
}

}  // namespace engine
