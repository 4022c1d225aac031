// SPDX-License-Identifier: MIT
#include "ctl/cli.h"

#include <cstdlib>
#include <string_view>

#include "build_info.h"

namespace engine::ctl {
namespace {

// What a subcommand accepts: flags (no value) and options (one value).
struct CommandSyntax {
  std::string_view command;
  std::vector<std::string_view> flags;
  std::vector<std::string_view> options;
  bool positional;  // call takes REQUEST
};

const CommandSyntax kCommands[] = {
    {"call", {"--raw"}, {"--engine", "--as", "--id", "--timeout"}, true},
    {"doctor", {"--json"}, {"--browser", "--timeout"}, false},
    {"register",
     {"--system", "--print", "--grant-flatpak-permission"},
     {"--browser", "--engine", "-c", "-m", "--manifest-dir", "--kind"},
     false},
    {"unregister", {"--system", "--print"}, {"--browser", "--manifest-dir", "--kind"}, false},
    {"browsers", {}, {}, false},
};

bool contains(const std::vector<std::string_view>& list, std::string_view s) {
  for (std::string_view item : list) {
    if (item == s) return true;
  }
  return false;
}

int usageError(std::string* diag, const std::string& message) {
  *diag = "vaultquillctl: " + message + "\nTry 'vaultquillctl --help'.\n";
  return 2;
}

// Applies one option with its value; false with *why on a bad value.
bool setOption(std::string_view name, const std::string& value, CtlArgs* a, std::string* why) {
  if (name == "--engine") {
    a->engine = value;
  } else if (name == "--as") {
    if (value != "chrome" && value != "firefox") {
      *why = "--as takes chrome or firefox, not '" + value + "'";
      return false;
    }
    a->as = value;
  } else if (name == "--id") {
    a->id = value;
  } else if (name == "--timeout") {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 1 || n > 3600) {
      *why = "--timeout takes a number of seconds from 1 to 3600, not '" + value + "'";
      return false;
    }
    a->timeoutSeconds = static_cast<int>(n);
  } else if (name == "--browser") {
    a->browser = value;
  } else if (name == "-c") {
    a->chromeIds.push_back(value);
  } else if (name == "-m") {
    a->firefoxIds.push_back(value);
  } else if (name == "--manifest-dir") {
    a->manifestDir = value;
  } else if (name == "--kind") {
    if (value != "chrome" && value != "firefox") {
      *why = "--kind takes chrome or firefox, not '" + value + "'";
      return false;
    }
    a->kind = value;
  }
  return true;
}

}  // namespace

std::string helpText() {
  return R"(Usage: vaultquillctl COMMAND [OPTIONS]
       vaultquillctl --help | --version

vaultquillctl is the companion of vaultquill-engine, the native messaging host
of the Vaultquill browser extension. It registers the engine with every browser
it knows (writing the same manifests as the engine's own -i), diagnoses a
registration that a browser rejects ("Specified native messaging host not
found.", "Native host has exited."), and sends one request to the engine by
hand, showing the reply, the engine's log and what the browser would make of
the outcome.

Commands:
  call [--engine PATH] [--as chrome|firefox] [--id ID] [--raw] [--timeout S]
       [REQUEST | -]
      Frame REQUEST (or standard input) exactly as given, start the engine as
      that browser does, and report the reply, log, exit status and time.
      --raw writes the reply frame's bytes unchanged to standard output.
      Example: vaultquillctl call '{"cmd":"GetCredentials","url":"https://example.org","directory":"/tmp"}'

  doctor [--browser NAME] [--json] [--timeout S]
      Check each installed browser's registration, per user and system-wide,
      as the browser itself would, then try one harmless round trip. One line
      per browser and scope (OK, WARN, FAIL) with a hint for each problem.
      Example: vaultquillctl doctor --browser chromium

  register --browser NAME [--system] [--engine PATH] [-c ID]... [-m ID]...
           [--print]
  register --manifest-dir DIR --kind chrome|firefox [...]
      Write the engine's manifest for one browser of the table (or into DIR
      for a browser that is not in it). -c adds a Chrome extension id, -m a
      Firefox one. --print shows the manifest and its place and writes nothing.
      Example: vaultquillctl register --browser brave -c abcdefghijklmnopabcdefghijklmnop
      For a Flatpak browser it also writes a wrapper that starts the engine
      outside the sandbox, and prints the permission that needs;
      --grant-flatpak-permission grants it (it lets the browser run any
      program outside its sandbox). Snap Firefox and a Flatpak Firefox that
      uses xdg-native-messaging-proxy read the ordinary folders.

  unregister --browser NAME [--system] | --manifest-dir DIR
      Remove the engine's manifest for that browser.
      Example: vaultquillctl unregister --browser brave

  browsers
      List the browsers and manifest folders known on this platform.
      Example: vaultquillctl browsers

Without --engine, the engine is the one that the first registered manifest
names, else the vaultquill-engine installed beside vaultquillctl.

Exit status: 0 success, 1 a failure was found, 2 a usage error.
)";
}

std::optional<int> parseCtlArgs(std::span<char* const> argv, CtlArgs* a, std::string* out,
                                std::string* diag) {
  if (argv.size() < 2) return usageError(diag, "missing command");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    *out = helpText();
    return 0;
  }
  if (first == "--version") {
    *out = "vaultquillctl " + std::string(build_info::kPrgVers) + ", Build " +
           std::string(build_info::kBuild) + "\n";
    return 0;
  }
  const CommandSyntax* syntax = nullptr;
  for (const CommandSyntax& c : kCommands) {
    if (c.command == first) syntax = &c;
  }
  if (syntax == nullptr) return usageError(diag, "unknown command '" + first + "'");
  a->command = first;

  bool onlyPositional = false;
  for (size_t i = 2; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (!onlyPositional && arg == "--help") {
      *out = helpText();
      return 0;
    }
    if (!onlyPositional && arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (!onlyPositional && arg.size() > 1 && arg[0] == '-') {
      std::string name = arg;
      std::optional<std::string> value;
      if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      if (contains(syntax->flags, name)) {
        if (value) return usageError(diag, name + " takes no value");
        if (name == "--raw") a->raw = true;
        if (name == "--json") a->json = true;
        if (name == "--system") a->system = true;
        if (name == "--print") a->print = true;
        if (name == "--grant-flatpak-permission") a->grantPermission = true;
        continue;
      }
      if (!contains(syntax->options, name)) {
        return usageError(diag, "unknown option '" + name + "' for " + a->command);
      }
      if (!value) {
        if (i + 1 >= argv.size()) return usageError(diag, name + " needs a value");
        value = argv[++i];
      }
      std::string why;
      if (!setOption(name, *value, a, &why)) return usageError(diag, why);
      continue;
    }
    if (!syntax->positional) {
      return usageError(diag, a->command + " takes no argument '" + arg + "'");
    }
    if (a->request) return usageError(diag, "call takes one REQUEST, got another: '" + arg + "'");
    a->request = arg;
  }

  // Combinations.
  if (a->command == "register" || a->command == "unregister") {
    const bool byTable = !a->browser.empty();
    const bool byDir = !a->manifestDir.empty();
    if (byTable == byDir) {
      return usageError(diag, a->command + " needs either --browser NAME or --manifest-dir DIR");
    }
    if (byDir && a->command == "register" && a->kind.empty()) {
      return usageError(diag, "--manifest-dir needs --kind chrome|firefox");
    }
    if (byDir && a->system) return usageError(diag, "--system goes with --browser, not --manifest-dir");
  }
  return std::nullopt;
}

}  // namespace engine::ctl
