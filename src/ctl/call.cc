// SPDX-License-Identifier: MIT
#include "ctl/call.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "build_info.h"
#include "ctl/browser_manifest.h"
#include "ctl/manifest_check.h"
#include "ctl/outcome.h"
#include "ctl/privileged_io.h"
#include "ctl/request_check.h"
#include "ctl/root_trust.h"
#include "json.h"
#include "logger.h"
#include "manifest.h"
#include "os/fs.h"
#include "os/host_run.h"
#include "os/path.h"
#include "os/replaceable.h"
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

Status readRequestFrame(int fd, std::string* frame) {
  frame->assign(4, '\0');
  if (Status s = os::readAll(fd, frame, kMaxRequestBytes + 4); !s.ok()) {
    if (s.errnum() != EFBIG) return s;
    return Status::failure("it is over the " + std::to_string(kMaxRequestBytes) +
                           " bytes (64 MiB) a browser sends at most; nothing was sent");
  }
  const size_t size = frame->size() - 4;
  for (int i = 0; i < 4; ++i) (*frame)[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return Status();
}

namespace {

// As root, the engine found by looking runs only when root alone controls
// it: it is checked, held open in *exe and run from there.
bool checkEngineForRoot(const Context& ctx, os::HostRun* run, os::CheckedFile* exe,
                        std::string* err) {
  if (!runsAsRoot(ctx)) return true;
  if (Status s = openEngineForRoot(run->program, exe); !s.ok()) {
    *err += "vaultquillctl: " + std::string(asRootWords()) + ", refusing to run " + run->program +
            ": " + s.text() +
            "\nName the engine to run with --engine PATH.\n";
    return false;
  }
  runChecked(*exe, run);
  return true;
}

// Where the engine comes from without --engine: the manifest a browser of
// that kind reads, read once. As root that one read is of the file that
// passed the check, and the engine it names is checked and held open in
// *exe; the program and the manifest argument both come from it.
bool chooseEngine(const Context& ctx, BrowserKind kind, os::HostRun* run, os::CheckedFile* exe,
                  std::string* manifest, std::string* browser, std::string* err) {
  const ManifestChoice choice = chooseManifest(ctx, kind);
  if (choice.row != nullptr) *browser = std::string(choice.row->label);
  if (choice.manifest.empty()) {
    run->program = engineBeside(ctx);
    if (run->program.empty()) {
      *err += "vaultquillctl: no engine found; give one with --engine PATH\n";
      return false;
    }
    *err += "vaultquillctl: no manifest found; starting the engine beside vaultquillctl\n";
    return checkEngineForRoot(ctx, run, exe, err);
  }
  *manifest = choice.manifest;
  std::string text;
  if (runsAsRoot(ctx)) {
    // As root, an engine found by looking is run only when root alone
    // controls it and the manifest that named it.
    os::CheckedFile file;
    Status s = os::openNotReplaceable(choice.manifest, 0, &file);
    if (s.ok()) s = os::readCheckedFile(file, os::kMaxFileBytes, &text);
    if (!s.ok()) {
      *err += "vaultquillctl: " + std::string(asRootWords()) + ", refusing to run the engine that " +
              choice.manifest +
              " names: " + s.text() + "\nName the engine to run with --engine PATH.\n";
      return false;
    }
  } else {
    // Every user's browser runs what a system-wide manifest names: call
    // holds it to what doctor does before it reads or runs anything.
    if (choice.system) {
      if (Status s = checkSystemManifest(choice.manifest); stopsTheRun(s)) {
        *err += "vaultquillctl: refusing to run the engine that " + choice.manifest +
                " names: system-wide, the manifest must be replaceable by root only: " + s.text() +
                "\nName the engine to run with --engine PATH.\n";
        return false;
      }
    }
    if (Status s = readForDecision(choice.manifest, &text); !s.ok()) {
      *err += "vaultquillctl: cannot read the manifest: " + s.text() +
              "\nName the engine with --engine PATH.\n";
      return false;
    }
  }
  run->program = engineFromManifest(choice.manifest, enginePathIn(text));
  if (run->program.empty() || !os::isAbsolutePath(run->program)) {
    *err += "vaultquillctl: " + choice.manifest +
            " names no engine by an absolute \"path\"; name one with --engine PATH\n";
    return false;
  }
  if (choice.system && !runsAsRoot(ctx)) {
    if (Status s = checkSystemEngine(run->program); stopsTheRun(s)) {
      *err += "vaultquillctl: refusing to run " + run->program + ", which " + choice.manifest +
              " names: system-wide, the engine must be replaceable by root only: " + s.text() +
              "\nName the engine to run with --engine PATH.\n";
      return false;
    }
  }
  *err += "vaultquillctl: starting the engine that " + choice.manifest + " names: " +
          choice.why + "\n";
  return checkEngineForRoot(ctx, run, exe, err);
}

// The engine to start, as the browser of args.as would: its program and
// folder, the request framed (the body in *body), its arguments and
// limits; *browser the browser whose registration named it, if one did.
// False with the reason in *err when no engine may be run.
bool prepareRun(const CtlArgs& args, const Context& ctx, BrowserKind kind, std::string stdinFrame,
                os::HostRun* out, os::CheckedFile* exe, std::string_view* body,
                std::string* browser, std::string* err) {
  os::HostRun& run = *out;
  std::string manifest;
  if (args.engine.empty()) {
    if (!chooseEngine(ctx, kind, &run, exe, &manifest, browser, err)) return false;
  } else {
    // Named with --engine, it is the caller's choice.
    run.program = absolutePath(ctx, args.engine);
    run.namedByCaller = true;
    if (kind == BrowserKind::kFirefox) manifest = chooseManifest(ctx, kind).manifest;
  }
  if (run.cwdFd < 0) run.cwd = os::dirName(run.program);
  if (args.request && *args.request != "-") {
    appendFrame(&run.input, *args.request);
    *body = *args.request;
  } else {
    // The frame as read, not a copy of it.
    run.input = std::move(stdinFrame);
    *body = std::string_view(run.input).substr(std::min<size_t>(4, run.input.size()));
  }
  run.timeoutMs = args.timeoutSeconds * 1000;
  run.maxOutput = kMaxReplyKept;
  run.keepOutputHead = true;

  // The arguments each browser gives its host.
  if (kind == BrowserKind::kChrome) {
    const std::string id = args.id.empty() ? std::string(build_info::kChrAllow[0]) : args.id;
    run.args = hostArguments(ctx, kind, "chrome-extension://" + id + "/", "");
  } else {
    const std::string id = args.id.empty() ? std::string(build_info::kMozAllow[0]) : args.id;
    run.args = hostArguments(ctx, kind, id, manifest);
  }
  return true;
}

// What an engine that could not be started means, and what each browser
// reports then.
std::string startFailureText(const Status& s) {
  std::string err;
  err += "vaultquillctl: cannot start the engine: " + s.text() + "\n";
  const Stage stage = s.isNotFound() ? Stage::kNoFile : Stage::kStart;
  std::vector<std::string> chromium = browserReport(BrowserKind::kChrome, stage, "");
  err += "browsers: Chromium reports \"" + chromium[0] + "\"";
  if (chromium.size() > 1) err += " or \"" + chromium[1] + "\"";
  err += ", Firefox \"" + browserReport(BrowserKind::kFirefox, stage, "")[0] + "\"\n";
  return err;
}

// The report of one call: the engine, the request and the reply, the log,
// the exit and what the browsers make of it.
std::string callReport(const CtlArgs& args, const Context& ctx, const std::string& program,
                       std::string_view body, const os::HostExit& result, const Reading& reading,
                       const std::string& browser) {
  std::string report;
  report += "engine: " + program + "\n";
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
  if (result.outDropped > 0) {
    report += "dropped: " + std::to_string(result.outDropped) +
              " bytes of the engine's output past the first " + std::to_string(result.out.size()) +
              " (a browser takes a reply of at most 1 MiB)\n";
  }
  if (reading.extraBytes > 0) {
    report += "after the reply: " + std::to_string(reading.extraBytes) +
              " more bytes (never read by a browser)\n";
  }
  if (result.err.empty()) {
    report += "engine log: none\n";
  } else {
    // Where the report goes is not a terminal (or NO_COLOR is set): the
    // engine's colour codes and blank lines are left out.
    const bool plain = args.raw ? ctx.plainErr : ctx.plainOut;
    report += "engine log:\n" + indentLines(plain ? logger::plainLines(result.err) : result.err, "  ");
    if (result.errDropped > 0) {
      report += "  (" + std::to_string(result.errDropped) + " more bytes of log dropped)\n";
    }
  }
  report += exitText(result) + " after " + seconds(result.seconds) + "\n";
  report += browserLine(reading, browser) + "\n";

  return report;
}

}  // namespace

int runCall(const CtlArgs& args, const Context& ctx, std::string stdinFrame, std::string* out,
            std::string* err) {
  const BrowserKind kind = args.as == "firefox" ? BrowserKind::kFirefox : BrowserKind::kChrome;
  os::HostRun run;
  os::CheckedFile exe;
  std::string_view body;
  std::string browser;  // whose registration named the engine
  if (!prepareRun(args, ctx, kind, std::move(stdinFrame), &run, &exe, &body, &browser, err)) {
    return 1;
  }
  os::HostExit result;
  if (Status s = os::runHost(run, &result); !s.ok()) {
    *err += startFailureText(s);
    return 1;
  }
  const Reading reading = readOutcome(result);
  const std::string report = callReport(args, ctx, run.program, body, result, reading, browser);
  if (args.raw) {
    *out += result.out;
    *err += report;
  } else {
    *out += report;
  }
  return reading.outcome == Outcome::kReply ? 0 : 1;
}

}  // namespace engine::ctl
