// SPDX-License-Identifier: MIT
// The engine as ssh-keygen's askpass program.
//
// ssh-keygen gets the passphrase of a new key from the program named by
// SSH_ASKPASS, which the engine points at its own executable. The answer
// travels in one environment variable that only the engine sets, and only in
// the environment it builds for ssh-keygen: a process's environment is
// readable by its owner and root alone, while its arguments are readable by
// every local user. When a process of the engine starts with that variable
// set, it is the askpass program and does nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wipe.h"

namespace engine::askpass {

// The variable's name. Its value is "<token>:<answer>", both in lower-case
// hexadecimal; the token is 16 random bytes, new for every ssh-keygen run.
inline constexpr std::string_view kVariable = "VAULTQUILL_ENGINE_ASKPASS";
inline constexpr size_t kTokenBytes = 16;

// The variable's value for a token of kTokenBytes bytes and an answer (pure).
std::string encode(std::string_view token, std::string_view answer);

// The answer inside a value; false (and *answer empty) unless the value has
// exactly the form encode() writes.
bool decode(std::string_view value, std::string* answer);

// The longest answer ssh-keygen reads from its askpass program whole: it
// reads into a 1024-byte buffer that keeps room for the end of the text.
inline constexpr size_t kMaxAnswerBytes = 1023;

// True when ssh-keygen can take the answer whole: it reads the askpass
// program's output up to the first line break, and a zero byte cannot travel.
bool answerFits(std::string_view answer);

// ssh-keygen's environment (pure): base without any SSH_ASKPASS,
// SSH_ASKPASS_REQUIRE or askpass variable, then SSH_ASKPASS=askpassProgram,
// SSH_ASKPASS_REQUIRE=force and the askpass variable with value, and DISPLAY
// when base has none (older ssh-keygen versions ask only with a DISPLAY).
std::vector<std::string> childEnvironment(const std::vector<std::string>& base,
                                          std::string_view askpassProgram,
                                          std::string_view value);

// The askpass step (pure): for the program's arguments after its name and the
// variable's value, the bytes to write on stdout and the exit status. Only a
// well-formed value and exactly one argument (ssh-keygen's prompt) give the
// answer and a line feed with status 0; anything else gives nothing and 1.
int answer(int argCount, std::string_view value, std::string* out);

// Called first in main, before the options are read. When the askpass
// variable is set, writes the answer step's output on stdout and returns its
// exit status; otherwise returns nullopt and the engine goes on as usual.
std::optional<int> serveIfAsked(int argc);

// Overwrites a text holding a secret before it is released (wipe.h).
using engine::wipe;

}  // namespace engine::askpass
