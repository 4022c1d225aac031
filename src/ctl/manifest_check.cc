// SPDX-License-Identifier: MIT
#include "ctl/manifest_check.h"

#include "ctl/extension_id.h"
#include "ctl/outcome.h"
#include "json.h"

namespace engine::ctl {
namespace {

const json::Member* member(const std::vector<json::Member>& members, std::string_view key) {
  // A browser's parser keeps the last of duplicate keys.
  const json::Member* found = nullptr;
  for (const json::Member& m : members) {
    if (m.key == key) found = &m;
  }
  return found;
}

void fail(std::vector<Finding>* findings, Stage stage, std::string what, std::string hint) {
  findings->push_back({Severity::kFail, stage, std::move(what), std::move(hint)});
}

std::string quoted(std::string_view s) {
  std::string out;
  json::appendQuoted(&out, s);
  return out;
}

}  // namespace

bool isChromeOrigin(std::string_view origin) {
  constexpr std::string_view kPrefix = "chrome-extension://";
  if (origin.size() != kPrefix.size() + 33 || origin.substr(0, kPrefix.size()) != kPrefix ||
      origin.back() != '/') {
    return false;
  }
  for (char c : origin.substr(kPrefix.size(), 32)) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

Severity worst(const std::vector<Finding>& findings) {
  Severity s = Severity::kOk;
  for (const Finding& f : findings) {
    if (f.severity > s) s = f.severity;
  }
  return s;
}

std::vector<std::string> browserReport(BrowserKind kind, Stage stage,
                                       std::string_view hostName) {
  if (kind == BrowserKind::kChrome) {
    switch (stage) {
      case Stage::kNone: return {};
      // Chromium looks for the executable while it reads the manifest.
      case Stage::kManifest:
      case Stage::kNoFile: return {"Specified native messaging host not found."};
      case Stage::kOrigin: return {"Access to the specified native messaging host is forbidden."};
      // A host that cannot be executed ends in the child Chromium forked;
      // whether Chromium's write of the request saw it end decides the text.
      case Stage::kStart:
      case Stage::kReply:
        return {std::string(chromiumReport(Outcome::kNoReply)),
                std::string(chromiumReport(Outcome::kNotJson))};
    }
  }
  switch (stage) {
    case Stage::kNone: return {};
    case Stage::kManifest:
    case Stage::kOrigin: return {"No such native application " + std::string(hostName)};
    case Stage::kNoFile:
    case Stage::kStart:
    case Stage::kReply: return {std::string(firefoxReport(Outcome::kNoReply))};
  }
  return {};
}

void checkManifestText(std::string_view text, std::string_view fileStem, BrowserKind kind,
                       const std::string& fixCommand, std::vector<Finding>* findings,
                       ManifestFacts* facts, bool registryRules) {
  std::vector<json::Member> members;
  if (Status s = json::decodeMembers(text, &members); !s.ok()) {
    fail(findings, Stage::kManifest, "the manifest is not a JSON object: " + s.text(), fixCommand);
    return;
  }
  const json::Member* name = member(members, "name");
  if (name == nullptr || name->kind != json::Member::Kind::kString) {
    fail(findings, Stage::kManifest, "\"name\" is missing or not a text", fixCommand);
    return;
  }
  if (name->text != fileStem) {
    fail(findings, Stage::kManifest,
         "\"name\" is " + quoted(name->text) + ", not " +
             (registryRules ? "the registry key's name " : "the file name ") + quoted(fileStem),
         fixCommand);
    return;
  }
  const json::Member* type = member(members, "type");
  if (type == nullptr || type->kind != json::Member::Kind::kString || type->text != "stdio") {
    fail(findings, Stage::kManifest, "\"type\" is not \"stdio\"", fixCommand);
    return;
  }
  const json::Member* path = member(members, "path");
  if (path == nullptr || path->kind != json::Member::Kind::kString || path->text.empty()) {
    fail(findings, Stage::kManifest, "\"path\" is missing or not a text", fixCommand);
    return;
  }
  if (!registryRules && path->text[0] != '/') {
    fail(findings, Stage::kManifest,
         "\"path\" " + quoted(path->text) + " is relative; the browsers here need an absolute path",
         fixCommand);
    return;
  }
  facts->path = path->text;

  const std::string_view listKey =
      kind == BrowserKind::kChrome ? "allowed_origins" : "allowed_extensions";
  const json::Member* list = member(members, listKey);
  if (list == nullptr || list->kind != json::Member::Kind::kArray || !list->itemsAllText) {
    // Not "\"" + std::string(listKey): g++ 12 at -O2 reports a bogus
    // -Wrestrict overlap for "text" + std::string&& when it inlines it here.
    fail(findings, Stage::kManifest,
         std::string("\"").append(listKey).append("\" is missing or not a list of texts"),
         fixCommand);
    return;
  }
  if (list->items.empty()) {
    fail(findings, Stage::kOrigin,
         "\"" + std::string(listKey) + "\" is empty: no extension may start the engine",
         fixCommand);
    return;
  }
  for (const std::string& item : list->items) {
    if (kind == BrowserKind::kChrome && !isChromeOrigin(item)) {
      fail(findings, Stage::kManifest,
           "\"allowed_origins\" holds " + quoted(item) +
               ", not chrome-extension:// + 32 letters a-p + /",
           fixCommand);
      return;
    }
    // Firefox checks each entry against the forms of an extension id and
    // refuses the whole manifest for one that has neither.
    if (kind != BrowserKind::kFirefox) continue;
    if (Status s = checkFirefoxId(item); !s.ok()) {
      fail(findings, Stage::kManifest,
           "\"allowed_extensions\" holds " + quoted(item) + ", not a Firefox extension id: " +
               s.text(),
           fixCommand);
      return;
    }
  }
  facts->allowed = list->items;
}

}  // namespace engine::ctl
