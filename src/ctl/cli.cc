// SPDX-License-Identifier: MIT
#include "ctl/cli.h"
#include "ctl/cli_syntax.h"

#include <cstdlib>
#include <string_view>

#include "build_info.h"
#include "ctl/registry_lookup.h"
#include "ctl/suggest.h"

namespace engine::ctl {
namespace {

// "; did you mean 'X'?" when one candidate is near, else "".
std::string didYouMean(std::string_view word, const std::vector<std::string_view>& candidates) {
  // An empty result becomes an empty string, so callers can append the suggestion to a message
  // without testing it first.
  const std::string_view near = nearestWord(word, candidates);
  return near.empty() ? "" : "; did you mean '" + std::string(near) + "'?";
}

// command "" points to the general help.
int usageError(std::string* diag, const std::string& message, std::string_view command = "") {
  *diag = "vaultquillctl: " + message + "\nTry 'vaultquillctl " +
          (command.empty() ? "" : std::string(command) + " ") + "--help'.\n";
  // The status comes back as a value so that a parsing step can report and stop in one return
  // statement; 2 matches the usage error in the help's exit note.
  return 2;
}

// The other commands that take option name, e.g. " (it goes with register)".
std::string whereItGoes(std::string_view name) {
  std::string users;
  // Commands are listed in table order: for --engine the result is " (it goes with call,
  // register)".
  for (const CommandSyntax& c : commandSyntaxes()) {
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
  // The list starts with the two kinds and grows by each browser id as the table is searched, so
  // that when nothing matches the suggestion at the end can draw on every accepted name.
  std::vector<std::string_view> names = {"chrome", "firefox"};
  if (value == "chrome" || value == "firefox") {
    *kind = value;
    return true;
  }
  // The id is recorded before it is compared; *kind is written only on a match, so a failed lookup
  // leaves the caller's earlier value in place.
  auto take = [&](const BrowserRow& row) {
    names.push_back(row.id);
    if (row.id != value) return false;
    *kind = row.kind == BrowserKind::kFirefox ? "firefox" : "chrome";
    return true;
  };
  for (const BrowserRow& row : browserTable()) {
    if (take(row)) return true;
  }
  *why = std::string(option) + " takes chrome, firefox or a browser's name, not '" + value + "'" +
         didYouMean(value, names);
  return false;
}

// Applies one option with its value; false with *why on a bad value.
bool setOption(std::string_view name, const std::string& value, CtlArgs* a, std::string* why) {
  // A name that matches no branch falls through to true with nothing stored. takeOption therefore
  // checks the name against the command's options first, and an option added to the table also
  // needs a branch here.
  if (name == "--engine") {
    a->engine = value;
  } else if (name == "--as") {
    if (!kindOfName(name, value, &a->as, why)) return false;
  } else if (name == "--id") {
    a->id = value;
  } else if (name == "--timeout") {
    char* end = nullptr;
    // Parsing stops at the first character that is no decimal digit, so "10s" leaves end at the
    // "s" and is refused. A number too large for long comes back as the largest or smallest long,
    // which the range test then rejects.
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 1 || n > 3600) {
      *why = "--timeout takes a number of seconds from 1 to 3600, not '" + value + "'";
      return false;
    }
    a->timeoutSeconds = static_cast<int>(n);
  } else if (name == "--browser") {
    a->browser = value;
  } else if (name == "--extension") {
    // Parsed into a local first, so the optional in *a stays unset unless the whole id is good.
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
      // The value is tried as the other browser's kind of id only to improve the message; it is
      // refused either way and never moved to the other list.
      if (checkFirefoxId(value).ok()) *why += " (it is a Firefox id: give it with -m)";
      return false;
    }
    // What is stored is the id checkChromeId wrote, not the text given, so an origin and its bare
    // id end up in the same form. Repeated options append; duplicates are not dropped here.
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

namespace {

// --help, -h, help [COMMAND] and --version, which stand alone: the exit
// status, or nothing when first is none of them.
std::optional<int> helpOrVersion(std::span<char* const> argv, const std::string& first,
                                 std::string* out, std::string* diag) {
  if (first == "--help" || first == "-h" || first == "help") {
    // Only the word "help" takes a topic. After --help or -h further words are ignored, and "help"
    // alone falls through to the general text.
    if (first == "help" && argv.size() > 2) {
      const std::string topic = argv[2];
      *out = commandHelp(topic);
      // commandHelp returns an empty string for an unknown command, and that is the only sign of
      // failure it gives.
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
  return std::nullopt;
}

// The option or flag argv[*i] (its value, when not given with "=", the next
// word): nothing when it was taken, else the usage error's status.
std::optional<int> takeOption(const CommandSyntax& syntax, std::span<char* const> argv, size_t* i,
                              CtlArgs* a, std::string* diag) {
  const std::string_view cmd = syntax.command;
  const std::string arg = argv[*i];
  std::string name = arg;
  std::optional<std::string> value;
  // Only long options split, and at the first "=": --id=a=b gives the value "a=b", while -c=x
  // stays whole and is looked up under that name. With --engine= the value is present but empty,
  // so the next word is not taken for it.
  if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
  }
  if (contains(syntax.flags, name)) {
    if (value) return usageError(diag, name + " takes no value", cmd);
    // The table decides which flags a command accepts, and these lines decide what they do. A flag
    // listed there without a line here would be accepted and have no effect.
    if (name == "--raw") a->raw = true;
    if (name == "--json") a->json = true;
    if (name == "--system") a->system = true;
    if (name == "--print") a->print = true;
    if (name == "--replace-ids") a->replaceIds = true;
    if (name == "--grant-flatpak-permission") a->grantPermission = true;
    if (name == "--create") a->create = true;
    return std::nullopt;
  }
  if (!contains(syntax.options, name)) {
    // A near name from this command's own options wins; only without one does the message name the
    // commands that do take the option.
    const std::string near = didYouMean(name, commandOptions(cmd));
    return usageError(diag,
                      "unknown option '" + name + "' for " + a->command +
                          (near.empty() ? whereItGoes(name) : near),
                      cmd);
  }
  if (!value) {
    if (*i + 1 >= argv.size()) return usageError(diag, name + " needs a value", cmd);
    // Advancing the caller's index keeps its loop from parsing the value again as a word. The next
    // word is taken whatever it looks like, so "--id --raw" sets the id to "--raw".
    value = argv[++*i];
  }
  std::string why;
  if (!setOption(name, *value, a, &why)) return usageError(diag, why, cmd);
  return std::nullopt;
}

// The word arg, which is no option: call's REQUEST, check-folder's FOLDER,
// or a usage error.
std::optional<int> takeWord(const CommandSyntax& syntax, const std::string& arg, CtlArgs* a,
                            std::string* diag) {
  const std::string_view cmd = syntax.command;
  if (!syntax.positional) {
    // A word meant as an option, its dashes left out ("doctor json").
    return usageError(diag,
                      a->command + " takes no argument '" + arg + "'" +
                          didYouMean("--" + arg, commandOptions(cmd)),
                      cmd);
  }
  if (a->command == "check-folder") {
    // An empty string means no folder yet, so an empty FOLDER argument counts as missing and
    // checkCombinations refuses it.
    if (!a->folder.empty()) {
      return usageError(diag, "check-folder takes one FOLDER, got another: '" + arg + "'", cmd);
    }
    a->folder = arg;
    return std::nullopt;
  }
  // The request is an optional, so unlike the folder an empty REQUEST counts as given and a second
  // word is still refused.
  if (a->request) {
    return usageError(diag, "call takes one REQUEST, got another: '" + arg + "'", cmd);
  }
  a->request = arg;
  return std::nullopt;
}

// What the options of register and unregister need of each other.
std::optional<int> checkCombinations(const CtlArgs& a, std::string_view cmd, std::string* diag) {
  if (a.command == "check-folder" && a.folder.empty()) {
    return usageError(diag, "check-folder needs a FOLDER", cmd);
  }
  if (a.command != "register" && a.command != "unregister") return std::nullopt;
  const bool byTable = !a.browser.empty();
  const bool byDir = !a.manifestDir.empty();
  // Equal means both were given or neither was; exactly one of them must say where the manifest
  // lives.
  if (byTable == byDir) {
    return usageError(diag, a.command + " needs either --browser NAME or --manifest-dir DIR", cmd);
  }
  // unregister gets by without a kind because the file to remove is the same for both.
  if (byDir && a.command == "register" && a.kind.empty()) {
    return usageError(diag, "--manifest-dir needs --kind chrome|firefox", cmd);
  }
  if (byDir && a.system) {
    return usageError(diag, "--system goes with --browser, not --manifest-dir", cmd);
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> parseCtlArgs(std::span<char* const> argv, CtlArgs* a, std::string* out,
                                std::string* diag) {
  if (argv.size() < 2) return usageError(diag, "missing command");
  const std::string first = argv[1];
  // This must come before the command lookup, since help, --help and --version are not in the
  // command table and would be reported as unknown.
  if (std::optional<int> done = helpOrVersion(argv, first, out, diag)) return done;
  const CommandSyntax* syntax = findCommand(first);
  if (syntax == nullptr) {
    std::vector<std::string_view> known = commandNames();
    // These words are valid in first place without being commands, so they are added for the
    // suggestion alone.
    known.insert(known.end(), {"help", "--help", "--version"});
    return usageError(diag, "unknown command '" + first + "'" + didYouMean(first, known));
  }
  a->command = first;
  const std::string_view cmd = syntax->command;

  bool onlyPositional = false;
  for (size_t i = 2; i < argv.size(); ++i) {
    const std::string arg = argv[i];
    // Words are handled in order, so an error before --help is reported instead of the help, and a
    // --help that follows an option needing a value is taken as that value.
    if (!onlyPositional && (arg == "--help" || arg == "-h")) {
      *out = commandHelp(cmd);
      return 0;
    }
    if (!onlyPositional && arg == "--") {
      // From here on each word is positional, which lets a FOLDER or REQUEST begin with a dash.
      onlyPositional = true;
      continue;
    }
    // A lone "-" is shorter than two characters and so counts as a word: it is how call is told to
    // read standard input.
    const bool option = !onlyPositional && arg.size() > 1 && arg[0] == '-';
    if (std::optional<int> bad = option ? takeOption(*syntax, argv, &i, a, diag)
                                        : takeWord(*syntax, arg, a, diag)) {
      return bad;
    }
  }
  // Options may come in any order, so what they need of each other can be judged only once the
  // last word is read.
  return checkCombinations(*a, cmd, diag);
}

}  // namespace engine::ctl
