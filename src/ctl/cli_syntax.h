// SPDX-License-Identifier: MIT
// What vaultquillctl's argument parser (cli.cc) and its help (cli_help.cc)
// share: the syntax of each command. Nothing else includes this.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace engine::ctl {

// What a subcommand accepts: flags (no value) and options (one value), and
// its help: the usage line(s) after "vaultquillctl ", what it does, one line
// or more per option, and an example.
struct CommandSyntax {
  std::string_view command;
  std::vector<std::string_view> flags;
  std::vector<std::string_view> options;
  bool positional;  // call takes REQUEST, check-folder FOLDER
  std::string_view usage;
  std::string_view summary;
  std::string_view optionHelp;
  std::string_view example;
};

// Every command's syntax, in the order the help lists them.
std::span<const CommandSyntax> commandSyntaxes();

// The syntax of command name, nullptr when there is no such command.
const CommandSyntax* findCommand(std::string_view name);

// True when list holds s.
bool contains(const std::vector<std::string_view>& list, std::string_view s);

}  // namespace engine::ctl
