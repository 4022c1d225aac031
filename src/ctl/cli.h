// SPDX-License-Identifier: MIT
// vaultquillctl's command line: subcommands, their options, help and version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::ctl {

struct CtlArgs {
  std::string command;  // "call", "doctor", "register", "unregister", "browsers"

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

  // register, unregister
  bool system = false;                 // --system
  std::vector<std::string> chromeIds;  // -c
  std::vector<std::string> firefoxIds; // -m
  std::string manifestDir;             // --manifest-dir
  std::string kind;                    // --kind chrome|firefox
  bool print = false;                  // --print
  bool grantPermission = false;        // --grant-flatpak-permission
};

// Parses argv (argv[0] is the program). Returns the exit status when the
// process should end now (--help, --version: 0, with the text in *out; a
// usage error: 2, with the message in *diag), nullopt to run args->command.
std::optional<int> parseCtlArgs(std::span<char* const> argv, CtlArgs* args, std::string* out,
                                std::string* diag);

// The --help text.
std::string helpText();

}  // namespace engine::ctl
