// SPDX-License-Identifier: MIT
// Reading the one framed request, decoding it and choosing the texts that are
// passed on.
#pragma once

#include <string>
#include <string_view>

#include "status.h"

namespace engine {

// The decoded request. A field stays empty unless the message sets it.
struct Command {
  std::string cmd;         // "cmd"
  std::string type;        // "type" (only logged)
  std::string url;         // "url"
  std::string directory;   // "directory"
  std::string key;         // "key" (secret: never logged)
  std::string fileName;    // "fileName"
  std::string algorithm;   // "Algorithm" (capital A on the wire)
  std::string bits;        // "bits" (a JSON string, not a number)
  std::string passphrase;  // "passphrase" (secret: never logged)
};

// What readCommand hands on: the command name and the texts the selection
// rules passed; every other text is empty.
struct Request {
  std::string cmd;
  std::string url;
  std::string directory;
  std::string key;
  std::string fileName;
  std::string algorithm;
  std::string bits;
  std::string passphrase;
};

// Decodes a request body (quote stripping, "Lookup", escaped-quote surgery,
// JSON) into *command. *isLookup is set for the plain "Lookup" body.
Status decodeCommand(std::string_view body, Command* command, bool* isLookup);

// Applies the five selection rules, writing their debug lines. A set type
// under rule 5 is stored in *urlOption.
Request selectRequest(const Command& command, std::string* urlOption);

// Reads one framed request from fd and decodes and selects it. The end of
// input before a request is Status::endOfInput().
Status readCommand(int fd, Request* request, std::string* urlOption);

}  // namespace engine
