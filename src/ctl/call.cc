// SPDX-License-Identifier: MIT
#include "ctl/call.h"

#include <cstdio>

#include "build_info.h"
#include "ctl/manifest_check.h"
#include "ctl/outcome.h"
#include "ctl/request_check.h"
#include "ctl/root_trust.h"
#include "json.h"
#include "manifest.h"
#include "os/host_run.h"
#include "os/path.h"
#include "reply.h"

namespace engine::ctl {
namespace {

std::string indentLines(std::string_view text, std::string_view prefix) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.append(prefix);
    out.append(text.substr(start, end - start));
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", s);
  return buf;
}

}  // namespace

std::string defaultEngine(const Context& ctx) {
  if (std::optional<Registered> reg = firstRegistered(ctx)) return reg->enginePath;
  return engineBeside(ctx);
}

int runCall(const CtlArgs& args, const Context& ctx, const std::string& stdinText,
            std::string* out, std::string* err) {
  os::HostRun run;
  run.program = args.engine.empty() ? defaultEngine(ctx) : absolutePath(ctx, args.engine);
  if (run.program.empty()) {
    *err += "vaultquillctl: no engine found; give one with --engine PATH\n";
    return 1;
  }
  run.cwd = os::dirName(run.program);
  // As root, an engine found by looking is run only when root alone controls
  // it and the manifest that named it; one named with --engine is the
  // caller's choice.
  os::CheckedFile exe;
  if (args.engine.empty() && runsAsRoot(ctx)) {
    const std::optional<Registered> reg = firstRegistered(ctx);
    Status s = reg ? checkManifestForRoot(reg->manifest) : Status();
    const std::string what = s.ok() ? run.program : "the engine that " + reg->manifest + " names";
    if (s.ok()) s = openEngineForRoot(run.program, &exe);
    if (!s.ok()) {
      *err += "vaultquillctl: as root, refusing to run " + what + ": " + s.text() +
              "\nName the engine to run with --engine PATH.\n";
      return 1;
    }
    runChecked(exe, &run);
  }
  run.input.clear();
  const std::string& body = args.request && *args.request != "-" ? *args.request : stdinText;
  appendFrame(&run.input, body);
  run.timeoutMs = args.timeoutSeconds * 1000;

  // The arguments each browser gives its host.
  if (args.as == "chrome") {
    const std::string id = args.id.empty() ? std::string(build_info::kChrAllow[0]) : args.id;
    run.args = {"chrome-extension://" + id + "/"};
  } else {
    const std::string id = args.id.empty() ? std::string(build_info::kMozAllow[0]) : args.id;
    std::string manifest;
    if (std::optional<Registered> reg = firstRegistered(ctx, BrowserKind::kFirefox)) {
      manifest = reg->manifest;
    } else if (const BrowserRow* row = findBrowser(ctx.layout, "firefox")) {
      manifest = manifestPath(expandHome(row->userFolder, ctx.home), build_info::kHostIdentifier);
    }
    run.args = {manifest, id};
  }

  os::HostExit result;
  if (Status s = os::runHost(run, &result); !s.ok()) {
    *err += "vaultquillctl: cannot start the engine: " + s.text() + "\n";
    const Stage stage = s.isNotFound() ? Stage::kNoFile : Stage::kStart;
    std::vector<std::string> chromium = browserReport(BrowserKind::kChrome, stage, "");
    *err += "browsers: Chromium reports \"" + chromium[0] + "\"";
    if (chromium.size() > 1) *err += " or \"" + chromium[1] + "\"";
    *err += ", Firefox \"" + browserReport(BrowserKind::kFirefox, stage, "")[0] + "\"\n";
    return 1;
  }
  const Reading reading = readOutcome(result);
  std::string report;
  report += "engine: " + run.program + "\n";
  report += "request: " + std::to_string(body.size()) + " bytes\n";
  if (const std::string problem = jsonProblem(body); !problem.empty()) {
    report += "the request is not valid JSON: " + problem + "; it was sent as given\n";
  }
  if (reading.outcome == Outcome::kReply || reading.outcome == Outcome::kNotJson ||
      reading.outcome == Outcome::kTooLarge) {
    report += "reply: " + std::to_string(reading.bodyBytes) + " bytes\n";
    if (reading.outcome == Outcome::kReply) {
      report += json::reindent(reading.body) + "\n";
    } else if (reading.bodyBytes <= 4096) {
      report += std::string(reading.body) + "\n";
    } else {
      report += std::string(reading.body.substr(0, 200)) + "... (" +
                std::to_string(reading.bodyBytes - 200) + " more bytes)\n";
    }
  } else {
    report += "reply: none";
    if (!result.out.empty()) {
      report += " (" + std::to_string(result.out.size()) + " bytes that are not a whole frame)";
    }
    report += "\n";
  }
  if (reading.extraBytes > 0) {
    report += "after the reply: " + std::to_string(reading.extraBytes) +
              " more bytes (never read by a browser)\n";
  }
  if (result.err.empty()) {
    report += "engine log: none\n";
  } else {
    report += "engine log:\n" + indentLines(result.err, "  ");
    if (result.errDropped > 0) {
      report += "  (" + std::to_string(result.errDropped) + " more bytes of log dropped)\n";
    }
  }
  report += exitText(result) + " after " + seconds(result.seconds) + "\n";
  report += browserLine(reading) + "\n";

  if (args.raw) {
    *out += result.out;
    *err += report;
  } else {
    *out += report;
  }
  return reading.outcome == Outcome::kReply ? 0 : 1;
}

}  // namespace engine::ctl
