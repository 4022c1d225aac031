// SPDX-License-Identifier: MIT
// Every browser the engine knows, one row each, with what every system needs
// of it: the folders it reads native messaging manifests from on Linux and
// macOS, the registry keys it reads on Windows, how to tell it is installed,
// and whether -i and -u write its manifest. -i, vaultquillctl's register,
// unregister, browsers and doctor, the scripts and packages (through
// vaultquillctl browsers) and the documentation checks all read this table.
#pragma once

#include <span>
#include <string_view>

namespace engine {

// Which system's places the browsers read: the macOS folders, the Linux
// folders, or the Windows registry.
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

// Where a browser reads manifests on Linux or on macOS. A browser that has
// no such system's build leaves userFolder empty.
struct FolderPlaces {
  std::string_view userFolder{};    // begins with "~"
  std::string_view systemFolder{};  // "" when the browser reads none
  // A second system-wide folder the browser also reads, where it exists.
  std::string_view extraSystemFolder{};
  // Signs that the browser is installed, separated by blanks: a program name
  // looked up on PATH, or an absolute path (an app bundle, a Flatpak folder;
  // "~" stands for HOME).
  std::string_view installedSigns{};
  // Signs of a Snap package of the same browser (absolute paths), "" if none.
  std::string_view snapSigns{};
  // true: checked against the real browser by the test suite; false: taken
  // from the browser's documentation.
  bool checkedHere = false;
};

// Where a browser looks a native messaging host up in the registry on
// Windows. A browser that has no Windows build leaves exe empty.
struct RegistryPlaces {
  // The first key it reads, without the host's name: the key register (and
  // -i, for the engine's own rows) writes.
  std::string_view ownKey{};
  // The browsers whose own keys it reads after its own, in order (ids).
  std::span<const std::string_view> fallbacks{};
  // How doctor tells it is installed: its program's "App Paths" entry
  // (SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\EXE, the user's
  // first) names an existing file, whose path holds installMark ("" for any).
  std::string_view exe{};
  std::string_view installMark{};
};

// The systems on which -i writes the browser's manifest and -u removes it:
// the engine's own rows there. vaultquillctl knows every row.
enum EngineRows : unsigned {
  kNotEngines = 0,
  kEngineOnLinux = 1,
  kEngineOnMacos = 2,
  kEngineOnWindows = 4,
};

// One browser.
struct Browser {
  std::string_view id{};     // the name on vaultquillctl's command line
  std::string_view label{};  // the name users know
  BrowserKind kind;
  Sandbox sandbox = Sandbox::kNone;
  // Sandboxed rows: the Flatpak app id or the snap's name.
  std::string_view sandboxId{};
  Reach reach = Reach::kDirect;
  FolderPlaces onLinux{};
  FolderPlaces onMacos{};
  RegistryPlaces onWindows{};
  unsigned engineRows = kNotEngines;  // EngineRows, or-ed
};

// Every browser, in the order doctor and vaultquillctl browsers report them.
std::span<const Browser> browsers();

// One browser as one system sees it: its row with that system's places.
// Built once from browsers(); nothing here is kept anywhere else.
struct BrowserRow {
  ManifestLayout layout;
  std::string_view id;
  std::string_view label;
  BrowserKind kind;
  Sandbox sandbox;
  // Linux and macOS (FolderPlaces); on Windows the folders are empty and
  // installedSigns is the program's name.
  std::string_view userFolder;
  std::string_view systemFolder;
  std::string_view extraSystemFolder;
  std::string_view installedSigns;
  std::string_view snapSigns;
  bool checkedHere;
  std::string_view sandboxId;
  Reach reach;
  // Windows (RegistryPlaces); empty elsewhere.
  std::string_view ownKey;
  std::span<const std::string_view> fallbacks;
  std::string_view exe;
  std::string_view installMark;
  // -i writes its manifest and -u removes it on this system.
  bool engines;
};

// Every system's rows: the Linux ones, then the macOS ones, then the
// Windows ones, each in the order of browsers().
std::span<const BrowserRow> browserTable();
// The rows of one system, in the order of browsers().
std::span<const BrowserRow> browserTable(ManifestLayout layout);

// The row of layout with that id, or nullptr.
const BrowserRow* findBrowser(ManifestLayout layout, std::string_view id);

}  // namespace engine
