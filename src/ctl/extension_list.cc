// SPDX-License-Identifier: MIT
#include "ctl/extension_list.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "build_info.h"
#include "ctl/extension_id.h"
#include "ctl/privileged_io.h"
#include "json.h"
#include "manifest.h"
#include "manifest_ids.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/privileged.h"

namespace engine::ctl {
namespace {

std::span<const std::string_view> builtIn(BrowserKind kind) {
  if (kind == BrowserKind::kChrome) return build_info::kChrAllow;
  return build_info::kMozAllow;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

// The list of a manifest's text, as readManifestList.
std::optional<std::vector<std::string>> listOf(const std::string& text, BrowserKind kind) {
  std::vector<json::Member> members;
  if (!json::decodeMembers(text, &members).ok()) return std::nullopt;
  const std::string_view key =
      kind == BrowserKind::kChrome ? "allowed_origins" : "allowed_extensions";
  std::optional<std::vector<std::string>> list;
  for (const json::Member& m : members) {
    // A browser keeps the last of duplicate keys.
    if (m.key != key) continue;
    list.reset();
    if (m.kind == json::Member::Kind::kArray && m.itemsAllText) list = m.items;
  }
  return list;
}

// The last part of a path.
std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The own ids of every readable manifest among others, in order.
std::vector<std::string> idsOfOthers(BrowserKind kind, const std::vector<std::string>& others) {
  std::vector<std::string> ids;
  for (const std::string& other : others) {
    if (std::optional<std::vector<std::string>> list = readManifestList(other, kind)) {
      const std::vector<std::string> more = listedIds(kind, *list);
      ids.insert(ids.end(), more.begin(), more.end());
    }
  }
  return ownIds(kind, ids);
}

}  // namespace

std::vector<std::string> listedIds(BrowserKind kind, const std::vector<std::string>& items) {
  std::vector<std::string> ids;
  for (const std::string& item : items) {
    if (kind == BrowserKind::kChrome) {
      // The list holds origins only: a bare id there is not one.
      std::string id;
      if (item.rfind("chrome-extension://", 0) == 0 && checkChromeId(item, &id).ok()) {
        ids.push_back(id);
      }
    } else if (checkFirefoxId(item).ok()) {
      ids.push_back(item);
    }
  }
  return ids;
}

std::vector<std::string> ownIds(BrowserKind kind, const std::vector<std::string>& ids) {
  const std::span<const std::string_view> known = builtIn(kind);
  std::vector<std::string> own;
  for (const std::string& id : ids) {
    if (std::find(known.begin(), known.end(), id) == known.end() && !contains(own, id)) {
      own.push_back(id);
    }
  }
  return own;
}

std::string idArguments(BrowserKind kind, const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (kind == BrowserKind::kChrome ? " -c " : " -m ") + id;
  return out;
}

bool admits(BrowserKind kind, const std::vector<std::string>& items, const std::string& id) {
  return contains(items, kind == BrowserKind::kChrome ? chromeOrigin(id) : id);
}

std::string describeList(BrowserKind kind, const std::vector<std::string>& items) {
  const std::vector<std::string> ids = listedIds(kind, items);
  std::vector<std::string> missing;
  for (std::string_view id : builtIn(kind)) {
    if (!contains(ids, id)) missing.emplace_back(id);
  }
  const std::vector<std::string> own = ownIds(kind, ids);
  if (missing.size() == builtIn(kind).size()) {
    return own.empty() ? "no extension" : "only " + joined(own);
  }
  std::string out = "the built-in extensions";
  if (!missing.empty()) out += " except " + joined(missing);
  if (!own.empty()) out += (missing.empty() ? " and " : ", and ") + joined(own);
  return out;
}

std::optional<std::vector<std::string>> readManifestList(const std::string& file,
                                                         BrowserKind kind) {
  std::string text;
  if (!readForDecision(file, &text).ok()) return std::nullopt;
  return listOf(text, kind);
}

std::vector<std::string> manifestFiles(const Context& ctx, BrowserKind kind) {
  std::vector<std::string> files;
  for (const BrowserRow& row : browserTable(ctx.layout)) {
    if (row.kind != kind) continue;
    for (bool system : {false, true}) {
      for (const std::string& folder : scopeFolders(ctx, row, system)) {
        files.push_back(manifestPath(folder, build_info::kHostIdentifier));
      }
    }
  }
  return files;
}

std::vector<std::string> idsToKeep(BrowserKind kind, const std::string& file,
                                   const std::vector<std::string>& others) {
  std::string text;
  if (readForDecision(file, &text).ok()) {
    if (std::optional<std::vector<std::string>> list = listOf(text, kind)) {
      return ownIds(kind, listedIds(kind, *list));
    }
    // Not a manifest the browsers can read: the ids its text still shows.
    if (std::vector<std::string> found = ownIds(kind, manifestIds(text, kind)); !found.empty()) {
      return found;
    }
  }
  return idsOfOthers(kind, others);
}

std::vector<std::string> keepOnRewrite(BrowserKind kind, const std::string& file,
                                       const std::vector<std::string>& given,
                                       const std::vector<std::string>& others, std::string* note,
                                       int folderFd) {
  std::optional<std::vector<std::string>> list;
  std::string text;
  const Status read = folderFd < 0 ? readForDecision(file, &text)
                                   : os::readEntryForDecision(folderFd, lastPart(file), file, &text);
  if (read.ok()) list = listOf(text, kind);
  if (list) {
    std::vector<std::string> kept = ownIds(kind, listedIds(kind, *list));
    if (!kept.empty()) {
      *note += "vaultquillctl: keeping the extensions " + file + " allowed: " + joined(kept) +
               " (--replace-ids drops them)\n";
    }
    return kept;
  }
  const Status there = folderFd < 0 ? os::lstatPath(file)
                                    : os::lstatPathAt(folderFd, lastPart(file), file);
  if (!there.ok()) return {};  // nothing there to keep
  // Its text may still show the ids, else the other manifests may.
  const std::vector<std::string> recovered =
      read.ok() ? ownIds(kind, manifestIds(text, kind)) : std::vector<std::string>{};
  std::vector<std::string> elsewhere;
  for (const std::string& id : recovered.empty() ? idsOfOthers(kind, others) : recovered) {
    if (!contains(given, id)) elsewhere.push_back(id);
  }
  *note += "vaultquillctl: the extensions " + file + " allowed cannot be read from it";
  if (!elsewhere.empty()) {
    *note += (recovered.empty() ? "; the engine's other manifests also allow "
                                : "; its text still names ") +
             joined(elsewhere) + ": to keep them, add" + idArguments(kind, elsewhere);
  }
  *note += "\n";
  return {};
}

}  // namespace engine::ctl
