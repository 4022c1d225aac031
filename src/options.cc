// SPDX-License-Identifier: MIT
#include "options.h"

#include <string_view>

#include "build_info.h"
#include "quote.h"

namespace engine {
namespace {

enum class Kind { kSwitch, kText, kList };

struct Flag {
  std::string_view name;
  Kind kind;
  std::string_view usage;
};

// Sorted by name in byte order, which is the order of the usage text.
constexpr Flag kFlags[] = {
    {"V", Kind::kSwitch, "Print program version"},
    {"c", Kind::kList, "Setup Chrome allowed_origins (with -i)"},
    {"i", Kind::kSwitch, "Install Mozilla/Chrome manifests (sudo for system wide)"},
    {"m", Kind::kList, "Setup Mozilla allowed_extensions (with -i)"},
    {"r", Kind::kSwitch, "Use human readable i/o size"},
    {"u", Kind::kSwitch, "Uninstall Mozilla/Chrome manifests (sudo for system wide)"},
    {"url", Kind::kText, "Hostname to resolve"},
    {"v", Kind::kSwitch, "Verbose mode, display more messages"},
};

constexpr std::string_view kDefaultUrl = "_http._tcp";

const Flag* findFlag(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool* switchValue(std::string_view name, Options* o) {
  if (name == "i") return &o->install;
  if (name == "u") return &o->uninstall;
  if (name == "V") return &o->flagVersion;
  if (name == "v") return &o->verbose;
  return &o->readable;  // "r"
}

void setValue(std::string_view name, std::string value, Options* o) {
  if (name == "url") {
    o->url = std::move(value);
  } else if (name == "c") {
    o->chrAllow.Set(std::move(value));
  } else {
    o->mozAllow.Set(std::move(value));
  }
}

// The accepted texts of a switch value; false when the text is none of them.
bool parseBool(std::string_view text, bool* value) {
  for (std::string_view on : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == on) {
      *value = true;
      return true;
    }
  }
  for (std::string_view off : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == off) {
      *value = false;
      return true;
    }
  }
  return false;
}

}  // namespace

Options defaultOptions() {
  Options o;
  o.url = std::string(kDefaultUrl);
  o.chrAllow = ArrayID(build_info::kChrAllow);
  o.mozAllow = ArrayID(build_info::kMozAllow);
  return o;
}

std::string usageText(const std::string& programName) {
  std::string out = "Usage of " + programName + ":\n";
  for (const Flag& f : kFlags) {
    std::string entry = "  -";
    entry += f.name;
    if (f.kind == Kind::kList) entry += " value";
    if (f.kind == Kind::kText) entry += " string";
    // One-letter switches keep the text on their line; longer entries move it
    // to the next one.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    entry += f.usage;
    if (f.kind == Kind::kText) entry += " (default " + quoteText(kDefaultUrl) + ")";
    out += entry;
    out += '\n';
  }
  return out;
}

std::optional<int> parseOptions(std::span<char* const> args, Options* options, std::string* diag) {
  const std::string program = args.empty() || args[0] == nullptr ? "" : args[0];
  auto wrong = [&](const std::string& message) {
    *diag = message + "\n" + usageText(program);
    return 2;
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A browser's arguments (no dash) and a lone dash end parsing, untouched.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" is consumed and ends parsing
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return wrong("bad flag syntax: " + std::string(arg));
    }
    bool hasValue = false;
    std::string_view value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Flag* flag = findFlag(name);
    if (flag == nullptr) {
      if (name == "h" || name == "help") {
        *diag = usageText(program);
        return 0;
      }
      return wrong("flag provided but not defined: -" + std::string(name));
    }
    if (flag->kind == Kind::kSwitch) {
      bool on = true;
      if (hasValue && !parseBool(value, &on)) {
        return wrong("invalid boolean value " + quoteText(value) + " for -" + std::string(name) +
                     ": parse error");
      }
      *switchValue(name, options) = on;
      continue;
    }
    // A value option takes the next argument whatever it looks like.
    if (!hasValue) {
      if (i + 1 >= args.size()) return wrong("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    setValue(name, std::string(value), options);
  }
  return std::nullopt;
}

}  // namespace engine
