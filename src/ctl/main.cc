// SPDX-License-Identifier: MIT
// vaultquillctl: registers the engine, diagnoses a registration, and sends a
// request by hand. Start-up only: each command lives in its own file.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "build_info.h"
#include "ctl/call.h"
#include "ctl/check_folder.h"
#include "ctl/cli.h"
#include "ctl/context.h"
#include "ctl/doctor.h"
#include "ctl/registration.h"
#include "ctl/root_trust.h"
#include "logger.h"
#include "manifest.h"
#include "os/fs.h"
#include "os/host_run.h"
#include "os/privileged.h"
#include "os/self.h"
#include "os/stream.h"
#include "out_of_memory.h"
#include "quote.h"

namespace {

// The standard descriptors.
constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;

// Everything vaultquillctl prints goes out here (its log lines through the
// logger, which escapes the same way): text from files, manifests, registry
// values and children holds no control character that could act on a
// terminal. keepColours: the engine log call shows on a terminal keeps its
// colours, and only them.
void print(int fd, std::string_view text, bool keepColours = false) {
  (void)engine::os::writeAll(fd, engine::escapeControls(text, keepColours));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace engine;
  // Whatever state the parent left: standard descriptors that are open (the
  // engine's pipes must not land on them) and children whose end waitpid
  // sees.
  os::resetStandardState();
  // A failed allocation ends with "out of memory" and status 1, as in the
  // engine, never with an abort.
  installOutOfMemoryHandler();
  std::string out, err;
  ctl::CtlArgs args;
  if (std::optional<int> status =
          ctl::parseCtlArgs(std::span<char* const>(argv, argc), &args, &out, &err)) {
    print(kStdout, out);
    print(kStderr, err);
    return *status;
  }
  // A child that goes away early is a finding, not the end of this process.
  os::ignoreBrokenPipeSignal();
  logger::NewConsole(logger::Level::kInfo);
  logger::escapeControlCharacters(true);

  const os::ProcessFacts facts = os::readProcessFacts(argc > 0 ? argv[0] : nullptr);
  ctl::Context ctx;
  ctx.layout = builtManifestLayout();
  ctx.home = facts.home;
  ctx.uid = facts.realUid;
  ctx.cwd = facts.cwd;
  (void)executablePathFor(facts, &ctx.selfPath);
  // The caller's PATH tells which browsers are installed; it never chooses
  // what runs as root (below).
  if (const char* path = std::getenv("PATH")) {
    ctx.pathVar = path;
    ctx.hasPath = true;
  }
  // As root (elevated on Windows), decided here once: every program started
  // from now on gets HOME and the system's PATH only.
  if (ctl::runsAsRoot(ctx)) os::enterPrivilegedContext(ctx.home);
  // NO_COLOR counts when it is set to something (no-color.org).
  const char* noColor = std::getenv("NO_COLOR");
  const bool plain = noColor != nullptr && *noColor != '\0';
  ctx.plainOut = plain || !os::isTerminal(kStdout);
  ctx.plainErr = plain || !os::isTerminal(kStderr);
  logger::usePlainLines(ctx.plainErr);

  int status = 0;
  if (args.command == "call") {
    std::string input;
    if (!args.request || *args.request == "-") {
      if (Status s = ctl::readRequestFrame(kStdin, &input); !s.ok()) {
        err = "vaultquillctl: cannot read the request: " + s.text() + "\n";
        print(kStderr, err);
        return 1;
      }
    }
    status = ctl::runCall(args, ctx, std::move(input), &out, &err);
  } else if (args.command == "doctor") {
    status = ctl::runDoctor(args, ctx, &out, &err);
  } else if (args.command == "register") {
    status = ctl::runRegister(args, ctx, &out, &err);
  } else if (args.command == "unregister") {
    status = ctl::runUnregister(args, ctx, &out, &err);
  } else if (args.command == "check-folder") {
    status = ctl::runCheckFolder(args, ctx, &out, &err);
  } else {
    status = ctl::runBrowsers(ctx, &out);
  }
  // call --raw's standard output is the reply frame, byte for byte, for a
  // program to read.
  const bool call = args.command == "call";
  if (call && args.raw) {
    (void)os::writeAll(kStdout, out);
  } else {
    print(kStdout, out, call && !ctx.plainOut);
  }
  print(kStderr, err, call && !ctx.plainErr);
  return status;
}
