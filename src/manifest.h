// SPDX-License-Identifier: MIT
// The browsers' native messaging manifests: writing (-i) and removal (-u).
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser_table.h"
#include "os/replaceable.h"
#include "os/self.h"
#include "status.h"

namespace engine {

// The manifest set.
struct Files {
  std::string name;                   // the host identifier, base name of every manifest
  std::vector<std::string> mozAllow;  // Firefox extension ids
  std::vector<std::string> chrAllow;  // Chrome extension ids

  // Writes the manifest of each of the engine's rows of the build's layout
  // (installOrder), per user (real uid not 0) or system-wide (uid 0). Any
  // failure is fatal; manifests written before it stay.
  void InstallManifests(const os::ProcessFacts& facts) const;
  // Removes the manifest of each of the engine's rows (the Chrome form
  // first, then the Firefox form) and each folder that is then empty. Only
  // `name` is used. A manifest that cannot be removed (other than missing) is
  // fatal.
  void UninstallManifests(const os::ProcessFacts& facts) const;
  // InstallManifests and UninstallManifests where the browsers find hosts
  // through the registry: the two manifest files in
  // BASE\Vaultquill\NativeMessagingHosts (BASE: os::registeredManifestBase),
  // then each row's own key naming the right one; -u deletes the keys first,
  // then the files, then the folder and its parent where nothing else is
  // left in them. Only the keys of rows, and the files they name, are
  // written; the uninstall removes the keys of rows, then each file no key of
  // the engine's Windows rows under that root still names.
  void installRegistered(const std::string& exe, bool systemWide,
                         std::span<const BrowserRow* const> rows) const;
  void uninstallRegistered(bool systemWide, std::span<const BrowserRow* const> rows) const;
  // Creates folder (after expandHome with home) with its parents and writes
  // bytes as the manifest file in it (writeManifestFileAt). Any failure is
  // fatal. systemWide: every user's browser reads it (see manifestFileMode).
  // walk: what the way to the folder may hold (os::holdFolder); the file
  // goes into the very folder reached.
  void writeManifest(const std::string& folder, std::string_view bytes, const std::string& home,
                     bool systemWide = false, os::Walk walk = os::Walk::kFollow) const;
  // The second half of writeManifest, after openManifestFolder, for a
  // caller that reads the manifest being replaced in between: the file
  // written into the folder held (dir: its path, for the log).
  void writeManifestIn(const os::HeldFolder& held, const std::string& dir, std::string_view bytes,
                       bool systemWide) const;
  // Removes the manifest from folder (after expandHome with home), then the
  // folder itself when it is a real folder (not a link) with nothing else left
  // in it, both through the folder walk allows reaching. A manifest that
  // cannot be removed (other than missing), or a way there that walk
  // refuses, is fatal.
  void removeManifest(const std::string& folder, const std::string& home,
                      os::Walk walk = os::Walk::kFollow) const;
};

// The first half of Files::writeManifest: folder (after expandHome with
// home), made where missing and held open in *held; returns its path. Any
// failure is fatal.
std::string openManifestFolder(const std::string& folder, const std::string& home,
                               bool systemWide, os::Walk walk, os::HeldFolder* held);

// The permission bits a manifest file gets (pure). Per user: those of the
// regular file already there (existingBits; null when there is none), else
// 0644 less the umask; write permission for group and others is removed
// either way. System-wide: 0644, whatever stood there and whatever the umask,
// since every user's browser must read it.
mode_t manifestFileMode(bool systemWide, const mode_t* existingBits, mode_t umask);

// Writes bytes as the manifest file name in the folder held open as folderFd
// (folder names it in failures): atomically (a temporary file in the same
// folder, flushed, given its mode, renamed over it), never through a symbolic
// link and never blocked by a named pipe standing there; whatever is not a
// regular file counts as no file. Mode: manifestFileMode.
Status writeManifestFileAt(int folderFd, const std::string& folder, const std::string& name,
                           std::string_view bytes, bool systemWide);

// Ends the process with a fatal log line unless each folder (made or not
// yet) can be written by root alone (os::checkNotReplaceable): every user's
// browser trusts what a system-wide folder holds.
void refuseReplaceableFolders(const std::vector<std::string>& folders);

// Why the executable at exePath could be replaced by someone other than
// `owner` or root (os::checkNotReplaceable); success when it cannot. As root,
// owner is 0: only root may control what every user's browser starts.
Status checkExecutable(const std::string& exePath, os::UserId owner);

// The Firefox manifest.
struct MozillaManifest {
  std::string name;                            // "name"
  std::string description;                     // "description"
  std::string path;                            // "path"
  std::string type;                            // "type"
  std::vector<std::string> allowedExtensions;  // "allowed_extensions"
};

// The Chrome and Chromium manifest.
struct ChromeManifest {
  std::string name;                         // "name"
  std::string description;                  // "description"
  std::string path;                         // "path"
  std::string type;                         // "type"
  std::vector<std::string> allowedOrigins;  // "allowed_origins"
};

// The description every manifest carries.
inline constexpr std::string_view kManifestDescription =
    "Find HTTP Servers in the .local domain using Zeroconf";

// The manifests of files for the executable at exePath.
MozillaManifest mozillaManifest(const Files& files, const std::string& exePath);
ChromeManifest chromeManifest(const Files& files, const std::string& exePath);

// Indented JSON, by the same rules as the replies. Cannot fail: every field is
// a text or a list of texts, and bytes that are not UTF-8 are replaced.
std::string toJson(const MozillaManifest& m);
std::string toJson(const ChromeManifest& m);

// The layout chosen at build time (ENGINE_MANIFEST_LAYOUT). Defined alone in
// manifest_layout.cc so that a test build can link its own definition instead.
ManifestLayout builtManifestLayout();

// The engine's own rows of layout (BrowserRow::engines): the browsers -i
// writes a manifest for and -u removes it from, in the order -i writes them:
// the Firefox form first, then the Chrome form, each in the table's order.
// Where the browsers use the registry, the Chrome-form rows share one
// manifest file: they read the same form with the same allowed origins.
std::vector<const BrowserRow*> installOrder(ManifestLayout layout);

// The folder of row that -i and -u use, per user (may begin with "~") or
// system-wide. Only its last part is ever removed.
std::string engineFolder(const BrowserRow& row, bool systemWide);

// The folder the registered manifests go in, below base (the folder of
// os::registeredManifestBase): BASE\Vaultquill\NativeMessagingHosts.
std::string registeredManifestDir(const std::string& base);

// The file name of the registered manifest of that kind for host `name`:
// "NAME.firefox.json" or "NAME.chrome.json" (the two share one folder).
std::string registeredManifestName(std::string_view name, BrowserKind kind);

// The absolute, lexically cleaned path of the running executable, from what
// the system reported (facts.exePath) and the start-up working folder. Fails
// with "cannot find executable path" when nothing was reported, and with the
// working folder's failure when a relative path cannot be made absolute.
Status executablePathFor(const os::ProcessFacts& facts, std::string* path);

// path with its first "~" replaced by home when path begins with "~" and home
// is not empty; otherwise path unchanged.
std::string expandHome(std::string_view path, std::string_view home);

// The manifest file of host `name` in folder: joined and cleaned.
std::string manifestPath(std::string_view folder, std::string_view name);

}  // namespace engine
