// SPDX-License-Identifier: MIT
// What the help adds on Windows, where the browsers find the engine's
// manifests through the registry and there is no man page: windows.txt and
// vaultquillctl.txt, installed beside vaultquillctl.exe, say the rest.
#include "ctl/cli.h"

namespace engine::ctl {
namespace {

constexpr std::string_view kRegistration =
    "On Windows, register writes one browser's registry key,\n"
    "HKEY_CURRENT_USER\\Software\\...\\NativeMessagingHosts\\<host> (64-bit view; the\n"
    "same keys as vaultquill-engine.exe -i), and the manifest its default value\n"
    "names, in %LOCALAPPDATA%\\Vaultquill\\NativeMessagingHosts. --system does the\n"
    "same for every user (HKEY_LOCAL_MACHINE, %ProgramData%), from an elevated\n"
    "prompt only. Google Chrome, Chromium and Microsoft Edge share one manifest\n"
    "file (<host>.chrome.json); unregister removes a browser's key, then that\n"
    "file only when no other browser's key still names it, then the folders\n"
    "left empty. --manifest-dir is not used on Windows. 'vaultquillctl browsers'\n"
    "lists each browser's keys.\n";

constexpr std::string_view kDoctor =
    "On Windows, doctor reads each browser's keys in the browser's own order:\n"
    "the user's key (HKEY_CURRENT_USER), then the machine's 32-bit view\n"
    "(HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\...), then its 64-bit view;\n"
    "Microsoft Edge reads Chromium's and Google Chrome's keys after its own in\n"
    "each. The first key found is the one the browser uses; keys after it are\n"
    "NOTE. A browser counts as installed when its program's App Paths entry\n"
    "names a file that exists. From an elevated prompt, doctor runs no engine\n"
    "whose files another user could have replaced.\n";

constexpr std::string_view kCall =
    "On Windows, call takes the manifest named by the first key of the lookup\n"
    "order of an installed browser of --as's kind. In cmd.exe, write a REQUEST\n"
    "in double quotes, each inner one as \\\": \"{\\\"cmd\\\":\\\"GetPaths\\\"}\".\n";

constexpr std::string_view kAll =
    "On Windows:\n"
    "  register and unregister write and remove one browser's registry key\n"
    "  (HKEY_CURRENT_USER, or HKEY_LOCAL_MACHINE with --system from an elevated\n"
    "  prompt) and the manifest it names, in %LOCALAPPDATA% (or %ProgramData%)\n"
    "  \\Vaultquill\\NativeMessagingHosts; doctor reads each browser's keys in its\n"
    "  own lookup order (user, then the machine's 32-bit and 64-bit views; Edge\n"
    "  also Chromium's and Chrome's keys). 'vaultquillctl COMMAND --help' says\n"
    "  more; windows.txt and vaultquillctl.txt, installed beside vaultquillctl.exe,\n"
    "  have the whole manual.\n";

}  // namespace

std::string_view systemHelp() { return kAll; }

std::string_view systemCommandHelp(std::string_view command) {
  if (command == "register" || command == "unregister") return kRegistration;
  if (command == "doctor") return kDoctor;
  if (command == "call") return kCall;
  return "";
}

}  // namespace engine::ctl
