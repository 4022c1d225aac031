// SPDX-License-Identifier: MIT
// vaultquillctl's command line: subcommands, their options, help and version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/extension_id.h"

namespace engine::ctl {

struct CtlArgs {
  std::string command;  // "call", "doctor", "register", "unregister", "check-folder",
                        // "browsers"

  // call
  std::string engine;             // --engine (also register)
  std::string as = "chrome";      // --as chrome|firefox
  std::string id;                 // --id
  bool raw = false;               // --raw
  std::optional<std::string> request;  // REQUEST; nullopt or "-": standard input
  int timeoutSeconds = 10;        // --timeout

  // doctor
  std::string browser;  // --browser (also register, unregister)
  bool json = false;    // --json
  std::optional<ExtensionId> extension;  // --extension

  // register, unregister
  bool system = false;                 // --system
  std::vector<std::string> chromeIds;  // -c, as 32 letters (an origin is reduced)
  std::vector<std::string> firefoxIds; // -m
  bool replaceIds = false;             // --replace-ids
  std::string manifestDir;             // --manifest-dir
  std::string kind;                    // --kind chrome|firefox
  bool print = false;                  // --print
  bool grantPermission = false;        // --grant-flatpak-permission

  // check-folder
  std::string folder;   // FOLDER
  bool create = false;  // --create
};

// Parses argv (argv[0] is the program). Returns the exit status when the
// process should end now (--help, --version: 0, with the text in *out; a
// usage error: 2, with the message in *diag), nullopt to run args->command.
std::optional<int> parseCtlArgs(std::span<char* const> argv, CtlArgs* args, std::string* out,
                                std::string* diag);

// The --help text, and the help of one command ("" for an unknown one).
std::string helpText();
std::string commandHelp(std::string_view command);

// What the help adds on this system ("" where there is nothing to add), for
// the general help and for one command's help (cli_posix.cc, cli_windows.cc).
std::string_view systemHelp();
std::string_view systemCommandHelp(std::string_view command);

// The commands and, for each, the flags and options it takes.
std::vector<std::string_view> commandNames();
std::vector<std::string_view> commandOptions(std::string_view command);

}  // namespace engine::ctl
