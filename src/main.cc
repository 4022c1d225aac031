// SPDX-License-Identifier: MIT
// Start-up: options, then the console logger, then exactly one mode.
#include <unistd.h>

#include <optional>
#include <span>
#include <string>

#include "askpass.h"
#include "build_info.h"
#include "dispatch.h"
#include "logger.h"
#include "manifest.h"
#include "options.h"
#include "os/fs.h"
#include "os/privileged.h"
#include "os/self.h"
#include "out_of_memory.h"

int main(int argc, char** argv) {
  using namespace engine;
  // Before anything is read: no core file, sane descriptors and signals.
  os::prepareProcess();
  installOutOfMemoryHandler();
  // Started by ssh-keygen as its askpass program: answer and do nothing else.
  if (std::optional<int> status = askpass::serveIfAsked(argc)) return *status;

  // A wrong argument or help ends here, before anything is logged.
  Options options = defaultOptions();
  std::string diag;
  if (std::optional<int> status = parseOptions(std::span<char* const>(argv, argc), &options, &diag)) {
    (void)os::writeAll(STDERR_FILENO, diag);
    return *status;
  }
  logger::NewConsole(options.verbose ? logger::Level::kDebug : logger::Level::kWarn);

  // The first mode that applies runs: -i, -u, -V, else the request step.
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  if (options.install || options.uninstall) {
    // Read only here: a request has no use for the manifest set, and the
    // process facts are read by the one handler that needs them.
    const os::ProcessFacts facts = os::readProcessFacts(argv0);
    // Run by root (elevated on Windows), decided here once: anything started
    // from now on gets HOME and the system's PATH only.
    if (facts.realUid == 0) os::enterPrivilegedContext(facts.home);
    const Files files{std::string(build_info::kHostIdentifier), options.mozAllow.items(),
                      options.chrAllow.items()};
    if (options.install) {
      files.InstallManifests(facts);
    } else {
      files.UninstallManifests(facts);
    }
    return 0;
  }
  if (options.flagVersion) {
    std::string line = "Vaultquill ENGINE , Version ";
    line += build_info::kPrgVers;
    line += ", Build ";
    line += build_info::kBuild;
    line += '\n';
    (void)os::writeAll(STDOUT_FILENO, line);  // the outcome is not looked at
    return 0;
  }
  runReadable(&options, argv0);
  return 0;
}
