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

namespace engine {
namespace {

struct Route {
  std::string_view command;
  void (*run)(const Request&, const os::ProcessFacts&);
};

// The exact command name selects one handler.
constexpr Route kRoutes[] = {
    {"GetPaths", [](const Request&, const os::ProcessFacts&) { sendPaths(); }},
    {"GenerateSSH",
     [](const Request& r, const os::ProcessFacts& f) {
       generateSSH(f, r.fileName, r.algorithm, r.bits, r.passphrase);
     }},
    {"GetCredentials",
     [](const Request& r, const os::ProcessFacts&) { sendCredentials(r.url, r.directory); }},
    {"GetExternalKey",
     [](const Request& r, const os::ProcessFacts&) { sendExternalKey(r.directory); }},
    {"ExportExternalKey",
     [](const Request& r, const os::ProcessFacts&) { exportExternalKey(r.directory, r.key); }},
    {"ExportExtensionKey",
     [](const Request& r, const os::ProcessFacts&) { exportExtensionKey(r.directory, r.key); }},
};

}  // namespace

bool dispatch(const Request& request, const os::ProcessFacts& facts) {
  for (const Route& route : kRoutes) {
    if (route.command == request.cmd) {
      route.run(request, facts);
      return true;
    }
  }
  return false;
}

void runReadable(Options* options, const os::ProcessFacts& facts) {
  if (options->readable) return;
  Request request;
  Status s = readCommand(STDIN_FILENO, &request, &options->url);
  if (s.isEndOfInput()) {
    logger::warn("no input - exit");
    std::_Exit(0);
  }
  if (!s.ok()) logger::fatal("Failed to read command", &s);
  if (!dispatch(request, facts)) logger::fatal("Unknown command - exit");
}

}  // namespace engine
