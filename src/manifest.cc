// SPDX-License-Identifier: MIT
#include "manifest.h"

#include <algorithm>
#include <cerrno>

#include "json.h"
#include "logger.h"
#include "manifest_ids.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/privileged.h"
#include "os/replaceable.h"

namespace engine {
namespace {

void writeList(json::Writer* w, const std::vector<std::string>& items) {
  w->beginArray();
  for (const std::string& item : items) w->string(item);
  w->endArray();
}

// The four members both manifests share, in their order.
template <typename M>
void writeCommon(json::Writer* w, const M& m) {
  w->key("name");
  w->string(m.name);
  w->key("description");
  w->string(m.description);
  w->key("path");
  w->string(m.path);
  w->key("type");
  w->string(m.type);
}

// Before dir's manifest of host name is replaced by bytes: a warning for
// each extension id it allowed that bytes no longer allows, so that no id is
// dropped without a word.
void warnDroppedIds(const os::HeldFolder& held, const std::string& dir, const std::string& name,
                    std::string_view bytes, BrowserKind kind) {
  const std::string path = manifestPath(dir, name);
  std::string old;
  if (!os::readEntryForDecision(held.fd.get(), path.substr(path.rfind('/') + 1), path, &old).ok()) {
    return;  // nothing there, or nothing that can be read
  }
  const char* flag = kind == BrowserKind::kChrome ? "-c" : "-m";
  for (const std::string& id : droppedIds(manifestIds(old, kind), manifestIds(bytes, kind))) {
    logger::logf(logger::Level::kWarn, nullptr,
                 "%s allowed extension %s, which the new manifest drops; to keep it, run -i "
                 "again with %s %s, or register with vaultquillctl register, which keeps the "
                 "ids a manifest allowed",
                 path.c_str(), id.c_str(), flag, id.c_str());
  }
}

}  // namespace

MozillaManifest mozillaManifest(const Files& files, const std::string& exePath) {
  return MozillaManifest{files.name, std::string(kManifestDescription), exePath, "stdio",
                         files.mozAllow};
}

ChromeManifest chromeManifest(const Files& files, const std::string& exePath) {
  ChromeManifest m{files.name, std::string(kManifestDescription), exePath, "stdio", {}};
  for (const std::string& id : files.chrAllow) {
    m.allowedOrigins.push_back("chrome-extension://" + id + "/");
  }
  return m;
}

std::string toJson(const MozillaManifest& m) {
  json::Writer w;
  w.beginObject();
  writeCommon(&w, m);
  w.key("allowed_extensions");
  writeList(&w, m.allowedExtensions);
  w.endObject();
  return w.text();
}

std::string toJson(const ChromeManifest& m) {
  json::Writer w;
  w.beginObject();
  writeCommon(&w, m);
  w.key("allowed_origins");
  writeList(&w, m.allowedOrigins);
  w.endObject();
  return w.text();
}

std::vector<const BrowserRow*> installOrder(ManifestLayout layout) {
  std::vector<const BrowserRow*> rows;
  for (const BrowserKind kind : {BrowserKind::kFirefox, BrowserKind::kChrome}) {
    for (const BrowserRow& row : browserTable(layout)) {
      if (row.engines && row.kind == kind) rows.push_back(&row);
    }
  }
  return rows;
}

std::string engineFolder(const BrowserRow& row, bool systemWide) {
  return std::string(systemWide ? row.systemFolder : row.userFolder);
}

Status executablePathFor(const os::ProcessFacts& facts, std::string* path) {
  std::string exe = facts.exePath;
  if (exe.empty()) return Status::failure("cannot find executable path");
  if (!os::isAbsolutePath(exe)) {
    if (!facts.cwdStatus.ok()) return facts.cwdStatus;
    if (exe.size() > 2 && exe.compare(0, 2, "./") == 0) exe.erase(0, 2);
    exe = facts.cwd + "/" + exe;
  }
  *path = os::cleanPath(exe);
  return Status();
}

std::string expandHome(std::string_view path, std::string_view home) {
  std::string out(path);
  if (!out.empty() && out[0] == '~' && !home.empty()) out.replace(0, 1, home);
  return out;
}

std::string manifestPath(std::string_view folder, std::string_view name) {
  std::string file(name);
  file += ".json";
  return os::joinPath(folder, file);
}

mode_t manifestFileMode(bool systemWide, const mode_t* existingBits, mode_t umask) {
  if (systemWide) return 0644;
  const mode_t bits = existingBits != nullptr ? *existingBits : (0644 & ~umask);
  // What the browser runs must not be changed by other users.
  return bits & ~static_cast<mode_t>(022);
}

Status writeManifestFileAt(int folderFd, const std::string& folder, const std::string& name,
                           std::string_view bytes, bool systemWide) {
  mode_t existing = 0;
  const bool regular = os::regularFileBitsAt(folderFd, name, &existing);
  const mode_t mode = manifestFileMode(systemWide, regular ? &existing : nullptr,
                                       os::currentUmask());
  return os::replaceFileAt(folderFd, folder, name, bytes, mode);
}

Status checkExecutable(const std::string& exePath, os::UserId owner) {
  return os::checkNotReplaceable(exePath, owner);
}

void refuseReplaceableFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (Status s = os::checkNotReplaceable(folder, 0); !s.ok()) {
      logger::fatal("Refusing a manifest folder that other users can write", &s);
    }
  }
}

std::string openManifestFolder(const std::string& folder, const std::string& home,
                               bool systemWide, os::Walk walk, os::HeldFolder* held) {
  std::string dir = expandHome(folder, home);
  // Every user's browser reads a system-wide folder, whatever root's umask.
  os::FolderWalk how;
  how.rule = walk;
  how.create = true;
  how.exactMode = systemWide;
  if (Status s = os::holdFolder(dir, how, held); !s.ok()) {
    logger::fatal("Failed to create manifest directory", &s);
  }
  return dir;
}

void Files::writeManifestIn(const os::HeldFolder& held, const std::string& dir,
                            std::string_view bytes, bool systemWide) const {
  const std::string path = manifestPath(dir, name);
  // Manifests are rewritten on every install.
  if (Status s = writeManifestFileAt(held.fd.get(), os::dirName(path),
                                     path.substr(path.rfind('/') + 1), bytes, systemWide);
      !s.ok()) {
    logger::fatal("Failed to write manifest file", &s);
  }
  logger::infof("Created manifest %s\n", path.c_str());
}

void Files::writeManifest(const std::string& folder, std::string_view bytes,
                          const std::string& home, bool systemWide, os::Walk walk) const {
  os::HeldFolder held;
  const std::string dir = openManifestFolder(folder, home, systemWide, walk, &held);
  writeManifestIn(held, dir, bytes, systemWide);
}

void Files::InstallManifests(const os::ProcessFacts& facts) const {
  std::string exe;
  if (Status s = executablePathFor(facts, &exe); !s.ok()) {
    logger::fatal("Failed to retrieve executable path", &s);
  }
  const ManifestLayout layout = builtManifestLayout();
  const bool systemWide = facts.realUid == 0;

  // A browser runs what the manifest names. System-wide, nothing is written
  // unless only root controls the executable and the folders; per user,
  // someone else who could replace the executable is worth a warning.
  if (Status s = checkExecutable(exe, facts.realUid); !s.ok()) {
    if (systemWide) logger::fatal("Refusing an executable that other users can replace", &s);
    logger::warn("The executable can be replaced by other users", &s);
  }
  const std::vector<const BrowserRow*> rows = installOrder(layout);
  if (layout == ManifestLayout::kWindows) {
    installRegistered(exe, systemWide, rows);
    return;
  }
  std::vector<std::string> folders;
  folders.reserve(rows.size());
  for (const BrowserRow* row : rows) folders.push_back(engineFolder(*row, systemWide));
  if (systemWide) refuseReplaceableFolders(folders);

  // Encoding cannot fail (see toJson), so the "Failed to marshal ..." events
  // have no cause to fire here.
  // Each folder is then reached through folders that pass the same check,
  // so nothing changed since that check is followed.
  const os::Walk walk = systemWide ? os::Walk::kAllTrusted : os::Walk::kFollow;
  // The lists are written afresh: an id the manifest there allowed that is
  // not given again is named before it goes.
  const std::string firefox = toJson(mozillaManifest(*this, exe));
  const std::string chrome = toJson(chromeManifest(*this, exe));
  for (size_t i = 0; i < rows.size(); ++i) {
    const BrowserKind kind = rows[i]->kind;
    const std::string& bytes = kind == BrowserKind::kFirefox ? firefox : chrome;
    os::HeldFolder held;
    const std::string dir = openManifestFolder(folders[i], facts.home, systemWide, walk, &held);
    warnDroppedIds(held, dir, name, bytes, kind);
    writeManifestIn(held, dir, bytes, systemWide);
  }
}

void Files::UninstallManifests(const os::ProcessFacts& facts) const {
  const bool systemWide = facts.realUid == 0;
  std::vector<const BrowserRow*> rows = installOrder(builtManifestLayout());
  if (builtManifestLayout() == ManifestLayout::kWindows) {
    uninstallRegistered(systemWide, rows);
    return;
  }
  // The Chrome form's folders go first, then the Firefox form's.
  std::stable_partition(rows.begin(), rows.end(),
                        [](const BrowserRow* row) { return row->kind == BrowserKind::kChrome; });
  std::vector<std::string> folders;
  folders.reserve(rows.size());
  for (const BrowserRow* row : rows) folders.push_back(engineFolder(*row, systemWide));
  // Removing goes only where writing would: a folder another user controls
  // could lead root to remove what another program registered.
  if (systemWide) refuseReplaceableFolders(folders);
  const os::Walk walk = systemWide ? os::Walk::kAllTrusted : os::Walk::kFollow;
  for (const std::string& folder : folders) removeManifest(folder, facts.home, walk);
}

void Files::removeManifest(const std::string& folder, const std::string& home,
                           os::Walk walk) const {
  const std::string dir = expandHome(folder, home);
  const std::string path = manifestPath(dir, name);
  os::FolderWalk how;
  how.rule = walk;
  os::HeldFolder held;
  if (Status s = os::holdFolder(dir, how, &held); !s.ok()) {
    if (!s.isNotFound()) logger::fatal("Failed to remove manifest file", &s);
    // Nothing registered there.
    const Status missing = Status::fromErrno("remove " + dir, ENOENT);
    logger::debug("Failed to remove manifest folder", &missing);
    return;
  }
  if (Status s = os::removePathAt(held.fd.get(), path.substr(path.rfind('/') + 1), path); s.ok()) {
    logger::infof("Removed manifest file :%s\n", path.c_str());
  } else if (!s.isNotFound()) {
    logger::fatal("Failed to remove manifest file", &s);
  }
  // Only the last folder goes, only when nothing else is left in it, and
  // only a real one: a link to a folder stays, with all the folder holds.
  const Status s = held.parent.get() < 0
                       ? Status::fromErrno("remove " + dir, ENOTDIR)
                       : os::removeEmptyFolderAt(held.parent.get(), held.name, dir);
  if (s.ok()) {
    logger::infof("Removed directory %s\n", dir.c_str());
  } else if (s.isNotFound() || s.errnum() == ENOTEMPTY) {
    logger::debug("Failed to remove manifest folder", &s);
  } else {
    logger::error("Failed to remove manifest folder", &s);
  }
}

}  // namespace engine
