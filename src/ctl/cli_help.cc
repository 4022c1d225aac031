// SPDX-License-Identifier: MIT
// vaultquillctl's commands, their options and their help text.
#include <string>
#include <string_view>

#include "ctl/cli.h"
#include "ctl/cli_syntax.h"

namespace engine::ctl {
namespace {

// One table drives both the parser and the help, so what a command accepts and what its help shows
// are kept side by side. The lookups hand the parser a command's flags, options and whether it
// takes a word; helpText and commandHelp lay out the usage, summary, option text and example of
// the same rows. Nothing ties the option text to the lists, so a new option must be entered in
// both, and cli.cc must store it. Usage and summary end without a newline, while option text,
// where there is any, ends with one; the layout code relies on both.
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
    {"check-folder",
     {"--create"},
     {},
     true,
     "check-folder [--create] FOLDER",
     "Check that nobody else could change FOLDER: add, rename or remove what is\n"
     "in it, or replace it or a folder or link on its way (as root or elevated,\n"
     "nobody but the system's own accounts; else nobody but you). This is the\n"
     "check a program's folder passes before a privileged process runs the\n"
     "program, for an installer to make before it puts programs there.",
     "  --create   first make what is missing of FOLDER (as root or elevated,\n"
     "             each folder made is the system's, others may only read it)\n",
     "vaultquillctl check-folder --create 'C:\\Program Files\\Vaultquill'"},
    {"browsers",
     {},
     {},
     false,
     "browsers",
     "List the browsers and manifest folders known on this platform.",
     "",
     "vaultquillctl browsers"},
};

// The general help prints this for everyone, a command's own help only when the command takes
// --engine. It ends with a newline, so callers add just the blank line before it.
constexpr std::string_view kEngineNote =
    "Without --engine, register registers the vaultquill-engine installed beside\n"
    "vaultquillctl; call starts the engine that the browser of --as's kind would:\n"
    "the one named by the manifest an installed browser reads (its per-user\n"
    "manifest before the system-wide one), else by the first manifest found,\n"
    "else the vaultquill-engine beside vaultquillctl. call says which it took.\n";
constexpr std::string_view kExitNote =
    "Exit status: 0 success, 1 a failure was found, 2 a usage error, 3 doctor\n"
    "found no browser installed and --browser named none (nothing was checked).\n";

// text with each line after the first indented by indent.
std::string indentedAfterFirst(std::string_view text, std::string_view indent) {
  // The indent may hold words as well as blanks: commandHelp passes one that ends in the program's
  // name, so that each further usage form starts with the name again. The first line gets nothing
  // because the caller has already written its prefix.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // The indent goes in right after each newline, even one that ends the text, so a text with a
    // closing newline would leave a stray indent behind it.
    if (text[i] != '\n') continue;
    // A line that itself begins with blanks continues the one before it: it
    // gets blanks as wide as the indent, not the indent's words again.
    if (i + 1 < text.size() && text[i + 1] == ' ') {
      // In register's help the indent is 21 characters wide. The line "[--replace-ids]..." brings
      // 9 blanks of its own, so it starts at column 30, just under the text that follows "Usage:
      // vaultquillctl register ".
      out.append(indent.size(), ' ');
    } else {
      // The second register form begins with a letter, so it gets the indent itself and reads as a
      // full command line of its own.
      out.append(indent);
    }
  }
  return out;
}

}  // namespace

// The span refers to the table itself, not a copy. The rows hold vectors and are built at program
// start, so this must not be called from another file's static initialiser, which might run before
// that.
std::span<const CommandSyntax> commandSyntaxes() { return kCommands; }

// The name must match exactly, with no prefixes and no change of case; a near miss gets nullptr
// and is left to the caller's suggestion. The pointer leads into the static table, so callers may
// keep it and must not free it.
const CommandSyntax* findCommand(std::string_view name) {
  for (const CommandSyntax& c : kCommands) {
    if (c.command == name) return &c;
  }
  return nullptr;
}

// Compares contents, not addresses, so a name cut from the command line matches the literal in the
// table. The lists hold a handful of entries, which makes a plain scan enough.
bool contains(const std::vector<std::string_view>& list, std::string_view s) {
  for (std::string_view item : list) {
    if (item == s) return true;
  }
  return false;
}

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
  // Commands appear in the order of the table, so moving a row moves its section in the help.
  for (const CommandSyntax& c : kCommands) {
    // Here the indent is blanks alone, so both cases of indentedAfterFirst add the same two
    // columns and a continued usage line keeps its own extra blanks.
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
    // The blank line belongs to the system's text and is written only with it, so a system with
    // nothing to add ends the help at the exit note.
    out += '\n';
    out += extra;
  }
  return out;
}

std::string commandHelp(std::string_view command) {
  const CommandSyntax* c = findCommand(command);
  // The empty string tells the caller that the command is unknown. It cannot be confused with real
  // help, which starts with "Usage:" for each row.
  if (c == nullptr) return "";
  std::string out =
      "Usage: vaultquillctl " + indentedAfterFirst(c->usage, "       vaultquillctl ") + "\n\n";
  // Unlike in the general help, the summary starts at the left margin, so its line breaks can be
  // used as they are.
  out += std::string(c->summary) + "\n";
  // browsers has no option text, and without this test its help would show an "Options:" heading
  // with nothing under it.
  if (!c->optionHelp.empty()) out += "\nOptions:\n" + std::string(c->optionHelp);
  out += "\nExample: " + std::string(c->example) + "\n";
  // Asking the option list instead of comparing names gives call and register the note, and would
  // give it to another command as soon as its row lists --engine.
  if (contains(c->options, "--engine")) out += "\n" + std::string(kEngineNote);
  out += "\n" + std::string(kExitNote);
  // The command is known by this point, so the system's part is asked only about names from the
  // table.
  if (const std::string_view more = systemCommandHelp(command); !more.empty()) {
    out += '\n';
    out += more;
  }
  return out;
}

// The views point at the table's string literals and stay valid after the vector is gone. "help"
// and "--version" are not among them; parseCtlArgs adds those itself.
std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const CommandSyntax& c : kCommands) names.push_back(c.command);
  return names;
}

std::vector<std::string_view> commandOptions(std::string_view command) {
  std::vector<std::string_view> all;
  if (const CommandSyntax* c = findCommand(command)) {
    // The flags are copied so that the options can be appended without touching the table. For
    // call this gives --raw, --engine, --as, --id and --timeout.
    all = c->flags;
    all.insert(all.end(), c->options.begin(), c->options.end());
  }
  // An unknown command gives an empty list, which leaves a suggestion nothing to choose from.
  return all;
}

}  // namespace engine::ctl
