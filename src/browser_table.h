// SPDX-License-Identifier: MIT
// Which folders each browser reads native messaging manifests from, per
// platform and scope: one table of data that -i, vaultquillctl's register and
// doctor, and the folder table of docs/installing.md are all built or checked
// from.
#pragma once

#include <span>
#include <string_view>

namespace engine {

// Which folder table the browsers read: the macOS one or the Linux one. On
// Windows the browsers find manifests through the registry instead, and the
// table has no rows for it (manifest.h: kRegistryHosts; vaultquillctl's
// table of them and of each one's lookup order: ctl/registry_lookup.h).
enum class ManifestLayout { kMacos, kLinux, kWindows };

// The manifest a browser reads: the Chrome form ("allowed_origins") or the
// Firefox form ("allowed_extensions").
enum class BrowserKind { kChrome, kFirefox };

// How the browser is packaged, where that changes what the engine can do.
enum class Sandbox {
  kNone,
  kFlatpak,  // the browser runs in a Flatpak sandbox
  kSnap,     // the browser runs confined in a Snap
};

// How a sandboxed browser reaches the engine outside its sandbox.
enum class Reach {
  kDirect,          // not sandboxed: the browser starts the engine itself
  kFlatpakWrapper,  // a wrapper in the app's folder runs flatpak-spawn --host
  // xdg-native-messaging-proxy where it is installed and the browser is new
  // enough (kProxyFirefoxMajor), else kFlatpakWrapper.
  kFlatpakProxy,
  kSnapPortal,  // the desktop portal's WebExtensions interface starts it
  kNone,        // the sandbox never lets it start a host outside
};

// The first Firefox release that starts hosts through
// xdg-native-messaging-proxy.
inline constexpr int kProxyFirefoxMajor = 157;

struct BrowserRow {
  ManifestLayout layout;
  std::string_view id;     // the name on vaultquillctl's command line
  std::string_view label;  // the name users know
  BrowserKind kind;
  Sandbox sandbox;
  std::string_view userFolder;    // may begin with "~"
  std::string_view systemFolder;  // "" when the browser reads none
  // A second system-wide folder the browser also reads, where it exists.
  std::string_view extraSystemFolder;
  // Signs that the browser is installed, separated by blanks: a program name
  // looked up on PATH, or an absolute path (an app bundle, a Flatpak folder;
  // "~" stands for HOME).
  std::string_view installedSigns;
  // Signs of a Snap package of the same browser (absolute paths), "" if none.
  std::string_view snapSigns;
  // true: checked against the real browser by the test suite; false: taken
  // from the browser's documentation.
  bool checkedHere;
  // Sandboxed rows: the Flatpak app id or the snap's name.
  std::string_view sandboxId{};
  Reach reach = Reach::kDirect;
};

// Every row, of both layouts, in the order doctor reports them.
std::span<const BrowserRow> browserTable();

// The row of layout with that id, or nullptr.
const BrowserRow* findBrowser(ManifestLayout layout, std::string_view id);

}  // namespace engine
