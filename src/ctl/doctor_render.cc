// SPDX-License-Identifier: MIT
// doctor's reports as text and as JSON: the same on every system.
#include <string>
#include <vector>

#include "build_info.h"
#include "ctl/doctor.h"
#include "ctl/extension_list.h"
#include "json.h"

namespace engine::ctl {
namespace {

std::string hostName() { return std::string(build_info::kHostIdentifier); }


// These words appear in the text verdicts and as the JSON "severity" and "verdict" values, so
// changing one changes both outputs.
const char* severityWord(Severity s) {
  switch (s) {
    case Severity::kOk: return "OK";
    case Severity::kWarn: return "WARN";
    case Severity::kFail: return "FAIL";
  }
  return "";
}

// The order of the tests matters. A shadowed report carries just an OK finding, so without its own
// test it would show as OK instead of NOTE. Otherwise the worst finding decides: one WARN among
// several OKs gives WARN.
std::string verdictOf(const ScopeReport& r) {
  if (r.skipped) return "SKIP";
  if (!r.shadowedBy.empty()) return "NOTE";
  return r.absent ? "NONE" : severityWord(worst(r.findings));
}

// What the browser would do: "works", "error" (with the errors it may show)
// or "" when doctor could not tell.
struct Prediction {
  std::string outcome;
  std::vector<std::string> errors;
};

// A failure with Stage::kNone doesn't stop the browser, so it is passed over here although
// verdictOf still shows FAIL. A system-wide manifest that others could replace is such a case: the
// verdict is FAIL, yet no browser error is predicted.
Prediction predict(const ScopeReport& r) {
  if (r.absent || r.skipped || !r.shadowedBy.empty()) return {};
  // The browser stops at the earliest stage that fails.
  const Finding* first = nullptr;
  for (const Finding& f : r.findings) {
    // This comparison needs the Stage values to be declared in the order the browser goes through
    // them. It is strict, so of two failures at the same stage the one found first is kept.
    if (f.severity == Severity::kFail && f.stage != Stage::kNone &&
        (first == nullptr || f.stage < first->stage)) {
      first = &f;
    }
  }
  if (first != nullptr) return {"error", browserReport(r.row->kind, first->stage, hostName())};
  // Reached only when no staged failure was found; without a round trip either, the outcome stays
  // empty rather than claiming success.
  if (!r.roundTrip.empty()) return {"works", {}};
  return {};
}

// Which manifest and engine the browser uses, for a person.
std::string usesLine(const ScopeReport& r) {
  std::string line = std::string(r.row->label) + " reads this manifest first and starts ";
  if (!r.wrapper.empty()) return line + "the wrapper " + r.wrapper + ", which runs " + r.engine;
  return line + r.engine;
}

}  // namespace

std::string renderText(const std::vector<ScopeReport>& reports) {
  std::string out;
  for (const ScopeReport& r : reports) {
    std::string verdict = verdictOf(r);
    // Pads the verdict to six columns, so "OK" gets four spaces and "SKIP" two, which lines the
    // label up with the six-space indent of the detail lines below.
    verdict.resize(6, ' ');
    out += verdict + std::string(r.row->label) + (r.system ? ", system-wide: " : ", per user: ");
    if (r.skipped) {
      out += r.manifest.empty() ? "not installed; no manifest waits for it\n"
                                : "not installed; a manifest waits for it: " + r.manifest + "\n";
      continue;
    }
    out += r.absent ? "no manifest (not needed here)" : r.manifest;
    out += "\n";
    if (!r.key.empty()) out += "      registry key: " + r.key + "\n";
    // A report can be effective before an engine is known, for instance when its manifest could
    // not be read, so both are tested.
    if (r.effective && !r.engine.empty()) out += "      " + usesLine(r) + "\n";
    if (!r.allowed.empty()) out += "      allows " + describeList(r.row->kind, r.allowed) + "\n";
    for (const Finding& f : r.findings) {
      out += "      " + f.what + "\n";
      if (!f.hint.empty()) out += "      hint: " + f.hint + "\n";
    }
    if (!r.roundTrip.empty()) out += "      " + r.roundTrip + "\n";
    const Prediction p = predict(r);
    if (p.outcome == "error") {
      // Relies on browserReport giving at least one text for a staged failure; further ones are
      // joined as alternatives with "or".
      out += "      " + std::string(r.row->label) + " would report: \"" + p.errors[0] + "\"";
      for (size_t i = 1; i < p.errors.size(); ++i) out += " or \"" + p.errors[i] + "\"";
      out += "\n";
    }
  }
  return out;
}

std::string renderJson(const std::vector<ScopeReport>& reports) {
  json::Writer w;
  w.beginObject();
  w.key("registrations");
  w.beginArray();
  for (const ScopeReport& r : reports) {
    w.beginObject();
    w.key("browser");
    w.string(r.row->id);
    w.key("label");
    w.string(r.row->label);
    w.key("scope");
    w.string(r.system ? "system" : "user");
    // Unlike the text form, this gives the path even when the manifest is absent, so a reader must
    // look at "verdict" (NONE) to tell.
    w.key("manifest");
    w.string(r.manifest);
    // The one field left out when empty; the others are written for every report, as empty strings
    // or arrays if need be.
    if (!r.key.empty()) {
      w.key("key");
      w.string(r.key);
    }
    w.key("verdict");
    w.string(verdictOf(r));
    w.key("installed");
    w.boolean(r.installed);
    w.key("effective");
    w.boolean(r.effective);
    w.key("shadowedBy");
    w.string(r.shadowedBy);
    w.key("engine");
    w.string(r.engine);
    w.key("wrapper");
    w.string(r.wrapper);
    w.key("allowedExtensions");
    w.beginArray();
    for (const std::string& item : r.allowed) w.string(item);
    w.endArray();
    const Prediction p = predict(r);
    w.key("browserOutcome");
    w.string(p.outcome);
    w.key("browserErrors");
    w.beginArray();
    for (const std::string& e : p.errors) w.string(e);
    w.endArray();
    w.key("roundTrip");
    w.string(r.roundTrip);
    w.key("findings");
    w.beginArray();
    // A finding's stage is not written; it shows only through "browserOutcome" and
    // "browserErrors".
    for (const Finding& f : r.findings) {
      w.beginObject();
      w.key("severity");
      w.string(severityWord(f.severity));
      w.key("what");
      w.string(f.what);
      w.key("hint");
      w.string(f.hint);
      w.endObject();
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.text() + "\n";
}

}  // namespace engine::ctl
