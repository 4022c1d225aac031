// SPDX-License-Identifier: MIT
// -i and -u where the browsers find hosts through the registry: the two
// manifest files in one folder and a key per browser naming one of them.
#include <algorithm>
#include <cerrno>

#include "logger.h"
#include "manifest.h"
#include "os/fs.h"
#include "os/host_registry.h"
#include "os/replaceable.h"

namespace engine {
namespace {

// The hive a registry key of ours is in, as the system's tools name it.
const char* hive(bool systemWide) { return systemWide ? "HKLM\\" : "HKCU\\"; }

// A path on the system whose browsers use the registry, whose separator is
// the backslash.
std::string winJoin(const std::string& folder, std::string_view name) {
  return folder + "\\" + std::string(name);
}

// The folders the registered manifests go in, below the base folder.
constexpr std::string_view kRegisteredVendorFolder = "Vaultquill";
constexpr std::string_view kRegisteredHostsFolder = "NativeMessagingHosts";

// Removes the folder `name` in parent (a path) when nothing is left in it;
// a folder still holding something stays, quietly.
void removeEmptyRegisteredFolder(const std::string& parent, std::string_view name) {
  os::HeldFolder held;
  if (!os::holdFolder(parent, os::FolderWalk{}, &held).ok()) return;
  const std::string path = winJoin(parent, name);
  const Status s = os::removeEmptyFolderAt(held.fd.get(), std::string(name), path);
  if (s.ok()) {
    logger::infof("Removed directory %s\n", path.c_str());
  } else if (s.isNotFound() || s.errnum() == ENOTEMPTY) {
    logger::debug("Failed to remove manifest folder", &s);
  } else {
    logger::error("Failed to remove manifest folder", &s);
  }
}

// The first key of the engine's Windows rows under the root of systemWide whose
// default value is path (letter case aside, as the system compares paths),
// "" when none is.
std::string keyNaming(bool systemWide, const std::string& name, const std::string& path) {
  const auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  for (const BrowserRow* row : installOrder(ManifestLayout::kWindows)) {
    const std::string key = std::string(row->ownKey) + "\\" + name;
    std::string value;
    if (os::readHostKey(systemWide, false, key, &value).ok() && lower(value) == lower(path)) {
      return hive(systemWide) + key;
    }
  }
  return "";
}

}  // namespace

std::string registeredManifestName(std::string_view name, BrowserKind kind) {
  std::string file(name);
  file += kind == BrowserKind::kFirefox ? ".firefox.json" : ".chrome.json";
  return file;
}

std::string registeredManifestDir(const std::string& base) {
  return winJoin(winJoin(base, kRegisteredVendorFolder), kRegisteredHostsFolder);
}

void Files::installRegistered(const std::string& exe, bool systemWide,
                              std::span<const BrowserRow* const> rows) const {
  std::string base;
  if (Status s = os::registeredManifestBase(systemWide, &base); !s.ok()) {
    logger::fatal("Failed to create manifest directory", &s);
  }
  const std::string dir = registeredManifestDir(base);
  if (systemWide) refuseReplaceableFolders({dir});
  const os::Walk walk = systemWide ? os::Walk::kAllTrusted : os::Walk::kFollow;
  os::HeldFolder held;
  openManifestFolder(dir, "", systemWide, walk, &held);

  // The files first, so that no key ever names a file not yet written.
  for (const BrowserKind kind : {BrowserKind::kFirefox, BrowserKind::kChrome}) {
    if (std::none_of(rows.begin(), rows.end(),
                     [kind](const BrowserRow* row) { return row->kind == kind; })) {
      continue;
    }
    const std::string file = registeredManifestName(name, kind);
    const std::string bytes = kind == BrowserKind::kFirefox ? toJson(mozillaManifest(*this, exe))
                                                            : toJson(chromeManifest(*this, exe));
    const std::string path = winJoin(dir, file);
    if (Status s = writeManifestFileAt(held.fd.get(), dir, file, bytes, systemWide); !s.ok()) {
      logger::fatal("Failed to write manifest file", &s);
    }
    // A new file takes what its folder passes on to files: for every user,
    // what it was given must leave it theirs to read only, before any key
    // names it.
    if (systemWide) {
      if (Status s = os::checkNotReplaceable(path, 0); !s.ok()) {
        (void)os::removePathAt(held.fd.get(), file, path);
        logger::fatal("Refusing a manifest file that other users can replace", &s);
      }
    }
    logger::infof("Created manifest %s\n", path.c_str());
  }
  for (const BrowserRow* row : rows) {
    const std::string key = std::string(row->ownKey) + "\\" + name;
    const std::string path = winJoin(dir, registeredManifestName(name, row->kind));
    if (Status s = os::setHostKey(systemWide, key, path); !s.ok()) {
      logger::fatal("Failed to write registry key", &s);
    }
    logger::infof("Registered %s with %s%s\n", path.c_str(), hive(systemWide), key.c_str());
  }
}

void Files::uninstallRegistered(bool systemWide, std::span<const BrowserRow* const> rows) const {
  std::string base;
  if (Status s = os::registeredManifestBase(systemWide, &base); !s.ok()) {
    logger::fatal("Failed to remove manifest file", &s);
  }
  const std::string vendor = winJoin(base, kRegisteredVendorFolder);
  const std::string dir = winJoin(vendor, kRegisteredHostsFolder);
  if (systemWide) refuseReplaceableFolders({dir});

  // The keys first: a key left behind never names a file already gone.
  for (const BrowserRow* row : rows) {
    const std::string key = std::string(row->ownKey) + "\\" + name;
    if (Status s = os::deleteHostKey(systemWide, key); s.ok()) {
      logger::infof("Removed registry key %s%s\n", hive(systemWide), key.c_str());
    } else if (s.isNotFound()) {
      logger::debug("Failed to remove registry key", &s);
    } else {
      logger::fatal("Failed to remove registry key", &s);
    }
  }

  {
    // The folder is let go before it is removed.
    os::FolderWalk how;
    how.rule = systemWide ? os::Walk::kAllTrusted : os::Walk::kFollow;
    os::HeldFolder held;
    if (Status s = os::holdFolder(dir, how, &held); !s.ok()) {
      if (!s.isNotFound()) logger::fatal("Failed to remove manifest file", &s);
      logger::debug("Failed to remove manifest folder", &s);
      return;
    }
    for (const BrowserKind kind : {BrowserKind::kChrome, BrowserKind::kFirefox}) {
      const std::string file = registeredManifestName(name, kind);
      const std::string path = winJoin(dir, file);
      // A file another browser's key still names stays (the Chrome form
      // serves Chrome, Chromium and Edge).
      if (const std::string user = keyNaming(systemWide, name, path); !user.empty()) {
        logger::infof("Kept manifest %s: %s still names it\n", path.c_str(), user.c_str());
        continue;
      }
      if (Status s = os::removePathAt(held.fd.get(), file, path); s.ok()) {
        logger::infof("Removed manifest file :%s\n", path.c_str());
      } else if (!s.isNotFound()) {
        logger::fatal("Failed to remove manifest file", &s);
      }
    }
  }
  removeEmptyRegisteredFolder(vendor, kRegisteredHostsFolder);
  removeEmptyRegisteredFolder(base, kRegisteredVendorFolder);
}

}  // namespace engine
