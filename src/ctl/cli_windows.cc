// SPDX-License-Identifier: MIT
// What the help adds on Windows, where the browsers find the engine's
// manifests through the registry and there is no man page: windows.txt and
// vaultquillctl.txt, installed beside vaultquillctl.exe, say the rest.
#include <string>

#include "ctl/cli.h"
#include "ctl/registry_lookup.h"

namespace engine::ctl {
namespace {

// text with its blanks turned into line ends where a line would pass 78
// columns; each line begins with indent.
std::string wrapped(std::string_view text, std::string_view indent = "") {
  std::string out, line(indent);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (line.size() > indent.size() && line.size() + 1 + word.size() > 78) {
      out += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
    at = end + 1;
  }
  return out + line + "\n";
}

const std::string& registrationHelp() {
  static const std::string text = wrapped(
      "On Windows, register writes one browser's registry key, "
      "HKEY_CURRENT_USER\\Software\\...\\NativeMessagingHosts\\<host> (64-bit view; the "
      "same keys as vaultquill-engine.exe -i), and the manifest its default value names, in "
      "%LOCALAPPDATA%\\Vaultquill\\NativeMessagingHosts. --system does the same for every "
      "user (HKEY_LOCAL_MACHINE, %ProgramData%), from an elevated prompt only. " +
      chromeFormOwners() +
      " share one manifest file (<host>.chrome.json); unregister removes a browser's key, then "
      "that file only when no other browser's key still names it, then the folders left empty. "
      "--manifest-dir is not used on Windows. 'vaultquillctl browsers' lists each browser's "
      "keys.");
  return text;
}

const std::string& doctorHelp() {
  static const std::string text = wrapped(
      "On Windows, doctor reads each browser's keys in the browser's own order: the user's key "
      "(HKEY_CURRENT_USER), then the machine's 32-bit view "
      "(HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\...), then its 64-bit view; " +
      fallbackSentences() +
      " The first key found is the one the browser uses; keys after it are NOTE. A browser "
      "counts as installed when its program's App Paths entry names a file that exists. From an "
      "elevated prompt, doctor runs no engine whose files another user could have replaced.");
  return text;
}

constexpr std::string_view kCall =
    "On Windows, call takes the manifest named by the first key of the lookup\n"
    "order of an installed browser of --as's kind. In cmd.exe, write a REQUEST\n"
    "in double quotes, each inner one as \\\": \"{\\\"cmd\\\":\\\"GetPaths\\\"}\".\n";

const std::string& allHelp() {
  static const std::string text =
      "On Windows:\n" +
      wrapped(
          "register and unregister write and remove one browser's registry key "
          "(HKEY_CURRENT_USER, or HKEY_LOCAL_MACHINE with --system from an elevated prompt) "
          "and the manifest it names, in %LOCALAPPDATA% (or %ProgramData%) "
          "\\Vaultquill\\NativeMessagingHosts; doctor reads each browser's keys in its own "
          "lookup order (user, then the machine's 32-bit and 64-bit views; " +
              fallbackSentences() +
              ") 'vaultquillctl COMMAND --help' says more; windows.txt and "
              "vaultquillctl.txt, installed beside vaultquillctl.exe, have the whole manual.",
          "  ");
  return text;
}

}  // namespace

std::string_view systemHelp() { return allHelp(); }

std::string_view systemCommandHelp(std::string_view command) {
  if (command == "register" || command == "unregister") return registrationHelp();
  if (command == "doctor") return doctorHelp();
  if (command == "call") return kCall;
  return "";
}

}  // namespace engine::ctl
