// SPDX-License-Identifier: MIT
#include "dispatch.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "handlers/credentials.h"
#include "handlers/key_files.h"
#include "handlers/ssh_keygen.h"
#include "handlers/volumes.h"
#include "logger.h"
#include "wipe.h"

namespace engine {
namespace {

struct Route {
  std::string_view command;
  void (*run)(Request&, const char* argv0);
};

// The exact command name selects one handler.
constexpr Route kRoutes[] = {
    {"GetPaths", [](Request&, const char*) { sendPaths(); }},
    {"GenerateSSH",
     [](Request& r, const char* argv0) {
       generateSSH(os::readProcessFacts(argv0), r.fileName, r.algorithm, r.bits, &r.passphrase);
     }},
    {"GetCredentials",
     [](Request& r, const char*) { sendCredentials(r.url, r.directory); }},
    {"GetExternalKey",
     [](Request& r, const char*) { sendExternalKey(r.directory); }},
    {"ExportExternalKey",
     [](Request& r, const char*) { exportExternalKey(r.directory, r.key); }},
    {"ExportExtensionKey",
     [](Request& r, const char*) { exportExtensionKey(r.directory, r.key); }},
};

}  // namespace

bool dispatch(Request& request, const char* argv0) {
  for (const Route& route : kRoutes) {
    if (route.command == request.cmd) {
      // The selection rules may pass a passphrase along with another command
      // name; only GenerateSSH uses it, and no other handler holds it while
      // it works and replies.
      if (route.command != "GenerateSSH") wipe(&request.passphrase);
      route.run(request, argv0);
      return true;
    }
  }
  return false;
}

void runReadable(Options* options, const char* argv0) {
  if (options->readable) return;
  Request request;
  Status s = readCommand(STDIN_FILENO, &request, &options->url);
  if (s.isEndOfInput()) {
    logger::warn("no input - exit");
    std::_Exit(0);
  }
  if (!s.ok()) logger::fatal("Failed to read command", &s);
  if (!dispatch(request, argv0)) logger::fatal("Unknown command - exit");
}

}  // namespace engine
