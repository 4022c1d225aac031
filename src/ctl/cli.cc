// SPDX-License-Identifier: MIT
#include "ctl/cli.h"

#include <cstdlib>
#include <string_view>

#include "build_info.h"
#include "ctl/registry_lookup.h"
#include "ctl/suggest.h"

namespace engine::ctl {
namespace {

// What a subcommand accepts: flags (no value) and options (one value), and
// its help: the usage line(s) after "vaultquillctl ", what it does, one line
// or more per option, and an example.
struct CommandSyntax {
  std::string_view command;
  std::vector<std::string_view> flags;
  std::vector<std::string_view> options;
  bool positional;  // call takes REQUEST
  std::string_view usage;
  std::string_view summary;
  std::string_view optionHelp;
  std::string_view example;
};

const CommandSyntax kCommands[] = {
    {"call",
     {"--raw"},
     {"--engine", "--as", "--id", "--timeout"},
     true,
     "call [--engine PATH] [--as chrome|firefox] [--id ID] [--raw] [--timeout S]\n"
     "     [REQUEST | -]",
     "Frame REQUEST (or standard input) exactly as given, start the engine as\n"
     "that browser does, and report the reply, log, exit status and time. A\n"
     "REQUEST that is not valid JSON is sent all the same; the report says where\n"
     "it stops being JSON.",
     "  --engine PATH        the engine to start (default: see below)\n"
     "  --as chrome|firefox  start it as Chromium (the default) or Firefox does;\n"
     "                       a browser's name (chromium, librewolf) stands for\n"
     "                       its kind\n"
     "  --id ID              the calling extension's id (default: the first\n"
     "                       built-in one)\n"
     "  --raw                write the reply frame's bytes unchanged to standard\n"
     "                       output, and the report to standard error\n"
     "  --timeout S          stop the engine after S seconds (1 to 3600, default 10)\n",
     "vaultquillctl call "
     "'{\"cmd\":\"GetCredentials\",\"url\":\"https://example.org\",\"directory\":\"/tmp\"}'"},
    {"doctor",
     {"--json"},
     {"--browser", "--extension", "--timeout"},
     false,
     "doctor [--browser NAME] [--extension ID] [--json] [--timeout S]",
     "Check each installed browser's registration, per user and system-wide,\n"
     "as the browser itself would, then try one harmless round trip. One line\n"
     "per browser and scope (OK, WARN, FAIL; NONE: no manifest and none needed\n"
     "there; SKIP: the browser is not installed), the extensions each manifest\n"
     "allows, a hint for each problem and the error the browser would show. The\n"
     "exit status counts installed browsers and the one --browser names; with\n"
     "none installed, doctor says what it looked for and ends with status 3.",
     "  --browser NAME   check this browser only, installed or not\n"
     "                   ('vaultquillctl browsers' lists the names)\n"
     "  --extension ID   check that each manifest allows this extension: a Chrome\n"
     "                   id or its origin chrome-extension://ID/, or a Firefox id\n"
     "  --json           print the findings as one JSON document\n"
     "  --timeout S      wait at most S seconds for the round trip (1 to 3600,\n"
     "                   default 10)\n",
     "vaultquillctl doctor --browser chromium --extension abcdefghijklmnopabcdefghijklmnop"},
    {"register",
     {"--system", "--print", "--replace-ids", "--grant-flatpak-permission"},
     {"--browser", "--engine", "-c", "-m", "--manifest-dir", "--kind"},
     false,
     "register --browser NAME [--system] [--engine PATH] [-c ID]... [-m ID]...\n"
     "         [--replace-ids] [--grant-flatpak-permission] [--print]\n"
     "register --manifest-dir DIR --kind chrome|firefox [...]",
     "Write the engine's manifest for one browser of the table (or into DIR for\n"
     "a browser that is not in it). It allows the built-in extensions, those the\n"
     "manifest it replaces allowed (unless --replace-ids), and those given with\n"
     "-c and -m, each once. A bad id is refused, and nothing is written.\n"
     "For a Flatpak browser it also writes a wrapper that starts the engine\n"
     "outside the sandbox, and prints the permission that needs. Snap Firefox,\n"
     "and a Flatpak Firefox that uses xdg-native-messaging-proxy, read the\n"
     "ordinary folders.",
     "  --browser NAME         a browser of the table ('vaultquillctl browsers')\n"
     "  --system               its system-wide folder instead of the per-user one\n"
     "  --manifest-dir DIR     this folder instead of a browser's\n"
     "  --kind chrome|firefox  the manifest form to write into --manifest-dir (a\n"
     "                         browser's name stands for its kind)\n"
     "  --engine PATH          the engine to register (default: the\n"
     "                         vaultquill-engine beside vaultquillctl)\n"
     "  -c ID                  also allow this Chrome extension: 32 letters a-p,\n"
     "                         or chrome-extension://ID/ (repeatable)\n"
     "  -m ID                  also allow this Firefox extension: name@domain or\n"
     "                         {GUID} (repeatable)\n"
     "  --replace-ids          drop the extensions the old manifest allowed\n"
     "  --grant-flatpak-permission let the Flatpak browser talk to\n"
     "                         org.freedesktop.Flatpak (flatpak override --user):\n"
     "                         it may then run any program outside its sandbox,\n"
     "                         not only the engine\n"
     "  --print                show the manifest and its place; write nothing\n",
     "vaultquillctl register --browser brave -c abcdefghijklmnopabcdefghijklmnop"},
    {"unregister",
     {"--system", "--print"},
     {"--browser", "--manifest-dir", "--kind"},
     false,
     "unregister --browser NAME [--system] [--print]\n"
     "unregister --manifest-dir DIR [--print]",
     "Remove the engine's manifest for that browser, and its folder when empty;\n"
     "for a Flatpak browser also the wrapper and the folders register made.",
     "  --browser NAME         a browser of the table ('vaultquillctl browsers')\n"
     "  --system               its system-wide folder instead of the per-user one\n"
     "  --manifest-dir DIR     this folder instead of a browser's\n"
     "  --kind chrome|firefox  accepted as with register; the file is the same\n"
     "  --print                show what would be removed; remove nothing\n",
     "vaultquillctl unregister --browser brave"},
    {"browsers",
     {},
     {},
     false,
     "browsers",
     "List the browsers and manifest folders known on this platform.",
     "",
     "vaultquillctl browsers"},
};

constexpr std::string_view kEngineNote =
    "Without --engine, register registers the vaultquill-engine installed beside\n"
    "vaultquillctl; call starts the engine that the browser of --as's kind would:\n"
    "the one named by the manifest an installed browser reads (its per-user\n"
    "manifest before the system-wide one), else by the first manifest found,\n"
    "else the vaultquill-engine beside vaultquillctl. call says which it took.\n";
constexpr std::string_view kExitNote =
    "Exit status: 0 success, 1 a failure was found, 2 a usage error, 3 doctor\n"
    "found no browser installed and --browser named none (nothing was checked).\n";

const CommandSyntax* findCommand(std::string_view name) {
  for (const CommandSyntax& c : kCommands) {
    if (c.command == name) return &c;
  }
  return nullptr;
}

bool contains(const std::vector<std::string_view>& list, std::string_view s) {
  for (std::string_view item : list) {
    if (item == s) return true;
  }
  return false;
}

// text with each line after the first indented by indent.
std::string indentedAfterFirst(std::string_view text, std::string_view indent) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] != '\n') continue;
    // A line that itself begins with blanks continues the one before it: it
    // gets blanks as wide as the indent, not the indent's words again.
    if (i + 1 < text.size() && text[i + 1] == ' ') {
      out.append(indent.size(), ' ');
    } else {
      out.append(indent);
    }
  }
  return out;
}

// "; did you mean 'X'?" when one candidate is near, else "".
std::string didYouMean(std::string_view word, const std::vector<std::string_view>& candidates) {
  const std::string_view near = nearestWord(word, candidates);
  return near.empty() ? "" : "; did you mean '" + std::string(near) + "'?";
}

// command "" points to the general help.
int usageError(std::string* diag, const std::string& message, std::string_view command = "") {
  *diag = "vaultquillctl: " + message + "\nTry 'vaultquillctl " +
          (command.empty() ? "" : std::string(command) + " ") + "--help'.\n";
  return 2;
}

// The other commands that take option name, e.g. " (it goes with register)".
std::string whereItGoes(std::string_view name) {
  std::string users;
  for (const CommandSyntax& c : kCommands) {
    if (contains(c.flags, name) || contains(c.options, name)) {
      users += (users.empty() ? "" : ", ") + std::string(c.command);
    }
  }
  return users.empty() ? "" : " (it goes with " + users + ")";
}

// The manifest kind ("chrome" or "firefox") that value, given to option
// (--as, --kind), stands for: a kind itself, or the name of a browser of any
// system's table, which stands for its own kind. False with *why otherwise.
bool kindOfName(std::string_view option, const std::string& value, std::string* kind,
                std::string* why) {
  std::vector<std::string_view> names = {"chrome", "firefox"};
  if (value == "chrome" || value == "firefox") {
    *kind = value;
    return true;
  }
  auto take = [&](const BrowserRow& row) {
    names.push_back(row.id);
    if (row.id != value) return false;
    *kind = row.kind == BrowserKind::kFirefox ? "firefox" : "chrome";
    return true;
  };
  for (const BrowserRow& row : browserTable()) {
    if (take(row)) return true;
  }
  for (const RegistryBrowser& b : registryBrowsers()) {
    if (take(b.row)) return true;
  }
  *why = std::string(option) + " takes chrome, firefox or a browser's name, not '" + value + "'" +
         didYouMean(value, names);
  return false;
}

// Applies one option with its value; false with *why on a bad value.
bool setOption(std::string_view name, const std::string& value, CtlArgs* a, std::string* why) {
  if (name == "--engine") {
    a->engine = value;
  } else if (name == "--as") {
    if (!kindOfName(name, value, &a->as, why)) return false;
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
  } else if (name == "--extension") {
    ExtensionId e;
    if (Status s = parseExtensionId(value, &e); !s.ok()) {
      *why = "--extension '" + value + "' is " + s.text();
      return false;
    }
    a->extension = e;
  } else if (name == "-c") {
    std::string id;
    if (Status s = checkChromeId(value, &id); !s.ok()) {
      *why = "-c '" + value + "' is not a Chrome extension id: " + s.text();
      if (checkFirefoxId(value).ok()) *why += " (it is a Firefox id: give it with -m)";
      return false;
    }
    a->chromeIds.push_back(id);
  } else if (name == "-m") {
    if (Status s = checkFirefoxId(value); !s.ok()) {
      std::string id;
      *why = "-m '" + value + "' is not a Firefox extension id: " + s.text();
      if (checkChromeId(value, &id).ok()) *why += " (it is a Chrome id: give it with -c)";
      return false;
    }
    a->firefoxIds.push_back(value);
  } else if (name == "--manifest-dir") {
    a->manifestDir = value;
  } else if (name == "--kind") {
    if (!kindOfName(name, value, &a->kind, why)) return false;
  }
  return true;
}

}  // namespace

std::string helpText() {
  std::string out = R"(Usage: vaultquillctl COMMAND [OPTIONS]
       vaultquillctl COMMAND --help
       vaultquillctl --help | --version

vaultquillctl is the companion of vaultquill-engine, the native messaging host
of the Vaultquill browser extension. It registers the engine with every browser
it knows (writing the same manifests as the engine's own -i), diagnoses a
registration that a browser rejects ("Specified native messaging host not
found.", "Native host has exited."), and sends one request to the engine by
hand, showing the reply, the engine's log and what the browser would make of
the outcome.

Commands:
)";
  for (const CommandSyntax& c : kCommands) {
    out += "  " + indentedAfterFirst(c.usage, "  ") + "\n";
    out += "      " + indentedAfterFirst(c.summary, "      ") + "\n";
    out += "      Example: " + std::string(c.example) + "\n\n";
  }
  out += "'vaultquillctl COMMAND --help' shows the options of a command.\n\n";
  out += kEngineNote;
  out += "\n";
  out += kExitNote;
  // Appended piece by piece: "\n" + a string gave GCC 12 at -O3 a false
  // -Wrestrict where the system adds nothing.
  if (const std::string_view extra = systemHelp(); !extra.empty()) {
    out += '\n';
    out += extra;
  }
  return out;
}

std::string commandHelp(std::string_view command) {
  const CommandSyntax* c = findCommand(command);
  if (c == nullptr) return "";
  std::string out = "Usage: vaultquillctl " +
                    indentedAfterFirst(c->usage, "       vaultquillctl ") + "\n\n";
  out += std::string(c->summary) + "\n";
  if (!c->optionHelp.empty()) out += "\nOptions:\n" + std::string(c->optionHelp);
  out += "\nExample: " + std::string(c->example) + "\n";
  if (contains(c->options, "--engine")) out += "\n" + std::string(kEngineNote);
  out += "\n" + std::string(kExitNote);
  if (const std::string_view more = systemCommandHelp(command); !more.empty()) {
    out += '\n';
    out += more;
  }
  return out;
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const CommandSyntax& c : kCommands) names.push_back(c.command);
  return names;
}

std::vector<std::string_view> commandOptions(std::string_view command) {
  std::vector<std::string_view> all;
  if (const CommandSyntax* c = findCommand(command)) {
    all = c->flags;
    all.insert(all.end(), c->options.begin(), c->options.end());
  }
  return all;
}

std::optional<int> parseCtlArgs(std::span<char* const> argv, CtlArgs* a, std::string* out,
                                std::string* diag) {
  if (argv.size() < 2) return usageError(diag, "missing command");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    if (first == "help" && argv.size() > 2) {
      const std::string topic = argv[2];
      *out = commandHelp(topic);
      if (out->empty()) {
        return usageError(diag, "no help for '" + topic + "': there is no such command" +
                                    didYouMean(topic, commandNames()));
      }
      return 0;
    }
    *out = helpText();
    return 0;
  }
  if (first == "--version") {
    *out = "vaultquillctl " + std::string(build_info::kPrgVers) + ", Build " +
           std::string(build_info::kBuild) + "\n";
    return 0;
  }
  const CommandSyntax* syntax = findCommand(first);
  if (syntax == nullptr) {
    std::vector<std::string_view> known = commandNames();
    known.insert(known.end(), {"help", "--help", "--version"});
    return usageError(diag, "unknown command '" + first + "'" + didYouMean(first, known));
  }
  a->command = first;
  const std::string_view cmd = syntax->command;

  bool onlyPositional = false;
  for (size_t i = 2; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (!onlyPositional && (arg == "--help" || arg == "-h")) {
      *out = commandHelp(cmd);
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
        if (value) return usageError(diag, name + " takes no value", cmd);
        if (name == "--raw") a->raw = true;
        if (name == "--json") a->json = true;
        if (name == "--system") a->system = true;
        if (name == "--print") a->print = true;
        if (name == "--replace-ids") a->replaceIds = true;
        if (name == "--grant-flatpak-permission") a->grantPermission = true;
        continue;
      }
      if (!contains(syntax->options, name)) {
        const std::string near = didYouMean(name, commandOptions(cmd));
        return usageError(diag,
                          "unknown option '" + name + "' for " + a->command +
                              (near.empty() ? whereItGoes(name) : near),
                          cmd);
      }
      if (!value) {
        if (i + 1 >= argv.size()) return usageError(diag, name + " needs a value", cmd);
        value = argv[++i];
      }
      std::string why;
      if (!setOption(name, *value, a, &why)) return usageError(diag, why, cmd);
      continue;
    }
    if (!syntax->positional) {
      // A word meant as an option, its dashes left out ("doctor json").
      return usageError(diag,
                        a->command + " takes no argument '" + arg + "'" +
                            didYouMean("--" + arg, commandOptions(cmd)),
                        cmd);
    }
    if (a->request) {
      return usageError(diag, "call takes one REQUEST, got another: '" + arg + "'", cmd);
    }
    a->request = arg;
  }

  // Combinations.
  if (a->command == "register" || a->command == "unregister") {
    const bool byTable = !a->browser.empty();
    const bool byDir = !a->manifestDir.empty();
    if (byTable == byDir) {
      return usageError(diag, a->command + " needs either --browser NAME or --manifest-dir DIR",
                        cmd);
    }
    if (byDir && a->command == "register" && a->kind.empty()) {
      return usageError(diag, "--manifest-dir needs --kind chrome|firefox", cmd);
    }
    if (byDir && a->system) {
      return usageError(diag, "--system goes with --browser, not --manifest-dir", cmd);
    }
  }
  return std::nullopt;
}

}  // namespace engine::ctl
