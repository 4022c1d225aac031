// SPDX-License-Identifier: MIT
#include "browser_table.h"

#include <vector>

namespace engine {
namespace {

using K = BrowserKind;
using S = Sandbox;

// The keys the Windows browsers read, without the host's name.
constexpr std::string_view kChromeKey = "Software\\Google\\Chrome\\NativeMessagingHosts";
constexpr std::string_view kChromiumKey = "Software\\Chromium\\NativeMessagingHosts";
constexpr std::string_view kEdgeKey = "Software\\Microsoft\\Edge\\NativeMessagingHosts";
constexpr std::string_view kMozillaKey = "Software\\Mozilla\\NativeMessagingHosts";

// Edge reads its own key, then Chromium's, then Chrome's, in each root and
// view in turn (learn.microsoft.com, "Native messaging", the search order
// for the registry locations).
constexpr std::string_view kEdgeFallbacks[] = {"chromium", "google-chrome"};

constexpr unsigned kEngineEverywhere = kEngineOnLinux | kEngineOnMacos | kEngineOnWindows;

constexpr Browser kBrowsers[] = {
    {.id = "google-chrome",
     .label = "Google Chrome",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/google-chrome/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/chrome/native-messaging-hosts",
                 .installedSigns = "google-chrome-stable google-chrome"},
     // Chrome's system-wide folder has no "Application Support" part.
     .onMacos = {.userFolder = "~/Library/Application Support/Google/Chrome/NativeMessagingHosts",
                 .systemFolder = "/Library/Google/Chrome/NativeMessagingHosts",
                 .installedSigns = "/Applications/Google Chrome.app"},
     .onWindows = {.ownKey = kChromeKey, .exe = "chrome.exe", .installMark = "\\Google\\Chrome\\"},
     .engineRows = kEngineEverywhere},
    {.id = "google-chrome-beta",
     .label = "Google Chrome Beta",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/google-chrome-beta/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/chrome-beta/native-messaging-hosts",
                 .installedSigns = "google-chrome-beta"},
     .onMacos = {.userFolder =
                     "~/Library/Application Support/Google/Chrome Beta/NativeMessagingHosts",
                 .systemFolder =
                     "/Library/Application Support/Google/Chrome Beta/NativeMessagingHosts",
                 .installedSigns = "/Applications/Google Chrome Beta.app"}},
    {.id = "google-chrome-unstable",
     .label = "Google Chrome Dev",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/google-chrome-unstable/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/chrome-unstable/native-messaging-hosts",
                 .installedSigns = "google-chrome-unstable"}},
    {.id = "google-chrome-canary",
     .label = "Google Chrome Canary",
     .kind = K::kChrome,
     .onMacos = {.userFolder =
                     "~/Library/Application Support/Google/Chrome Canary/NativeMessagingHosts",
                 .systemFolder =
                     "/Library/Application Support/Google/Chrome Canary/NativeMessagingHosts",
                 .installedSigns = "/Applications/Google Chrome Canary.app"}},
    {.id = "chromium",
     .label = "Chromium",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/chromium/NativeMessagingHosts",
                 .systemFolder = "/etc/chromium/native-messaging-hosts",
                 .installedSigns = "chromium chromium-browser",
                 .checkedHere = true},
     .onMacos = {.userFolder = "~/Library/Application Support/Chromium/NativeMessagingHosts",
                 .systemFolder = "/Library/Application Support/Chromium/NativeMessagingHosts",
                 .installedSigns = "/Applications/Chromium.app"},
     .onWindows = {.ownKey = kChromiumKey, .exe = "chrome.exe", .installMark = "\\Chromium\\"},
     .engineRows = kEngineEverywhere},
    {.id = "microsoft-edge",
     .label = "Microsoft Edge",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/microsoft-edge/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/edge/native-messaging-hosts",
                 .installedSigns = "microsoft-edge-stable microsoft-edge"},
     // Edge's system-wide folder has no "Application Support" part.
     .onMacos = {.userFolder = "~/Library/Application Support/Microsoft Edge/NativeMessagingHosts",
                 .systemFolder = "/Library/Microsoft/Edge/NativeMessagingHosts",
                 .installedSigns = "/Applications/Microsoft Edge.app"},
     .onWindows = {.ownKey = kEdgeKey, .fallbacks = kEdgeFallbacks, .exe = "msedge.exe"},
     .engineRows = kEngineOnWindows},
    {.id = "microsoft-edge-beta",
     .label = "Microsoft Edge Beta",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/microsoft-edge-beta/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/edge-beta/native-messaging-hosts",
                 .installedSigns = "microsoft-edge-beta"}},
    {.id = "microsoft-edge-dev",
     .label = "Microsoft Edge Dev",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/microsoft-edge-dev/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/edge-dev/native-messaging-hosts",
                 .installedSigns = "microsoft-edge-dev"}},
    {.id = "brave",
     .label = "Brave",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/brave/native-messaging-hosts",
                 .installedSigns = "brave-browser brave-browser-stable",
                 .snapSigns = "/snap/bin/brave"},
     .onMacos =
         {.userFolder =
              "~/Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts",
          .systemFolder =
              "/Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts",
          .installedSigns = "/Applications/Brave Browser.app"},
     // Brave on Windows reads Chrome's keys (github.com/brave/muon issue 256).
     .onWindows = {.ownKey = kChromeKey, .exe = "brave.exe", .installMark = "\\BraveSoftware\\"}},
    {.id = "brave-beta",
     .label = "Brave Beta",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/BraveSoftware/Brave-Browser-Beta/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/brave-beta/native-messaging-hosts",
                 .installedSigns = "brave-browser-beta"}},
    {.id = "brave-nightly",
     .label = "Brave Nightly",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/BraveSoftware/Brave-Browser-Nightly/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/brave-nightly/native-messaging-hosts",
                 .installedSigns = "brave-browser-nightly"}},
    // Thorium reads ~/.config/thorium (github.com/mika-cn/maoxian-web-clipper
    // issue 322) and, since release 130, /etc/thorium rather than Chromium's
    // folders (github.com/Alex313031/thorium issues 943 and 953). One report
    // writes the user folder ~/.config/Thorium (the same tracker, issue 862).
    {.id = "thorium",
     .label = "Thorium",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/thorium/NativeMessagingHosts",
                 .systemFolder = "/etc/thorium/native-messaging-hosts",
                 .installedSigns = "thorium-browser"}},
    {.id = "vivaldi",
     .label = "Vivaldi",
     .kind = K::kChrome,
     .onLinux = {.userFolder = "~/.config/vivaldi/NativeMessagingHosts",
                 .systemFolder = "/etc/opt/vivaldi/native-messaging-hosts",
                 .installedSigns = "vivaldi vivaldi-stable"},
     .onMacos = {.userFolder = "~/Library/Application Support/Vivaldi/NativeMessagingHosts",
                 .systemFolder = "/Library/Application Support/Vivaldi/NativeMessagingHosts",
                 .installedSigns = "/Applications/Vivaldi.app"},
     // Vivaldi on Windows reads Chrome's keys and has none of its own
     // (github.com/keepassxreboot/keepassxc-browser issue 48,
     // github.com/woodruffw/ff2mpv issue 103).
     .onWindows = {.ownKey = kChromeKey, .exe = "vivaldi.exe", .installMark = "\\Vivaldi\\"}},
    {.id = "firefox",
     .label = "Firefox",
     .kind = K::kFirefox,
     .onLinux = {.userFolder = "~/.mozilla/native-messaging-hosts",
                 .systemFolder = "/usr/lib/mozilla/native-messaging-hosts",
                 .extraSystemFolder = "/usr/lib64/mozilla/native-messaging-hosts",
                 .installedSigns = "firefox firefox-esr",
                 .checkedHere = true},
     .onMacos = {.userFolder = "~/Library/Application Support/Mozilla/NativeMessagingHosts",
                 .systemFolder = "/Library/Application Support/Mozilla/NativeMessagingHosts",
                 .installedSigns = "/Applications/Firefox.app"},
     .onWindows = {.ownKey = kMozillaKey, .exe = "firefox.exe"},
     .engineRows = kEngineEverywhere},
    {.id = "librewolf",
     .label = "LibreWolf",
     .kind = K::kFirefox,
     .onLinux = {.userFolder = "~/.librewolf/native-messaging-hosts",
                 .installedSigns = "librewolf"},
     // LibreWolf on Windows reads Mozilla's keys, not a LibreWolf key of its
     // own, which a report first took it to read
     // (github.com/ltguillaume/librewolf-portable issue 13).
     .onWindows = {.ownKey = kMozillaKey, .exe = "librewolf.exe"}},
    // Waterfox reads its own folder, not Firefox's (github.com/BrowserWorks/
    // waterfox issues 3241 and 3763); its pull request 2875 meant it to read
    // Mozilla's folders too, which those reports say it does not. The
    // system-wide folder is from a report of a working setup
    // (github.com/filips123/PWAsForFirefox issue 738).
    {.id = "waterfox",
     .label = "Waterfox",
     .kind = K::kFirefox,
     .onLinux = {.userFolder = "~/.waterfox/native-messaging-hosts",
                 .systemFolder = "/usr/lib/waterfox/native-messaging-hosts",
                 .installedSigns = "waterfox"}},
    // Flatpak rows. Each app's folders live in ~/.var/app/APP_ID; the Chromium
    // family reads config/<its usual folder>, seen in public reports of working
    // setups (github.com/aclap-dev/vdhcoapp issues 136 and 207,
    // github.com/openai/codex issue 42953, flathub/org.chromium.Chromium
    // issue 2). Hosts start through a wrapper that runs flatpak-spawn --host
    // (flatpak-spawn(1)), which needs --talk-name=org.freedesktop.Flatpak
    // (flatpak-override(1)).
    {.id = "chrome-flatpak",
     .label = "Google Chrome (Flatpak)",
     .kind = K::kChrome,
     .sandbox = S::kFlatpak,
     .sandboxId = "com.google.Chrome",
     .reach = Reach::kFlatpakWrapper,
     .onLinux = {.userFolder =
                     "~/.var/app/com.google.Chrome/config/google-chrome/NativeMessagingHosts",
                 .installedSigns = "/var/lib/flatpak/app/com.google.Chrome "
                                   "~/.local/share/flatpak/app/com.google.Chrome"}},
    {.id = "chromium-flatpak",
     .label = "Chromium (Flatpak)",
     .kind = K::kChrome,
     .sandbox = S::kFlatpak,
     .sandboxId = "org.chromium.Chromium",
     .reach = Reach::kFlatpakWrapper,
     .onLinux = {.userFolder =
                     "~/.var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts",
                 .installedSigns = "/var/lib/flatpak/app/org.chromium.Chromium "
                                   "~/.local/share/flatpak/app/org.chromium.Chromium"}},
    {.id = "brave-flatpak",
     .label = "Brave (Flatpak)",
     .kind = K::kChrome,
     .sandbox = S::kFlatpak,
     .sandboxId = "com.brave.Browser",
     .reach = Reach::kFlatpakWrapper,
     .onLinux = {.userFolder = "~/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/"
                               "NativeMessagingHosts",
                 .installedSigns = "/var/lib/flatpak/app/com.brave.Browser "
                                   "~/.local/share/flatpak/app/com.brave.Browser"}},
    {.id = "edge-flatpak",
     .label = "Microsoft Edge (Flatpak)",
     .kind = K::kChrome,
     .sandbox = S::kFlatpak,
     .sandboxId = "com.microsoft.Edge",
     .reach = Reach::kFlatpakWrapper,
     .onLinux = {.userFolder =
                     "~/.var/app/com.microsoft.Edge/config/microsoft-edge/NativeMessagingHosts",
                 .installedSigns = "/var/lib/flatpak/app/com.microsoft.Edge "
                                   "~/.local/share/flatpak/app/com.microsoft.Edge"}},
    {.id = "vivaldi-flatpak",
     .label = "Vivaldi (Flatpak)",
     .kind = K::kChrome,
     .sandbox = S::kFlatpak,
     .sandboxId = "com.vivaldi.Vivaldi",
     .reach = Reach::kFlatpakWrapper,
     .onLinux = {.userFolder = "~/.var/app/com.vivaldi.Vivaldi/config/vivaldi/NativeMessagingHosts",
                 .installedSigns = "/var/lib/flatpak/app/com.vivaldi.Vivaldi "
                                   "~/.local/share/flatpak/app/com.vivaldi.Vivaldi"}},
    // Firefox 157 and later start hosts through xdg-native-messaging-proxy
    // (D-Bus name org.freedesktop.NativeMessagingProxy), which reads the
    // ordinary folders (github.com/flatpak/xdg-desktop-portal issue 655);
    // older ones read manifests only inside the app's own folder, .mozilla in
    // ~/.var/app/APP_ID, and need the wrapper there, as the rows above do.
    {.id = "firefox-flatpak",
     .label = "Firefox (Flatpak)",
     .kind = K::kFirefox,
     .sandbox = S::kFlatpak,
     .sandboxId = "org.mozilla.firefox",
     .reach = Reach::kFlatpakProxy,
     .onLinux = {.userFolder = "~/.var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts",
                 .installedSigns = "/var/lib/flatpak/app/org.mozilla.firefox "
                                   "~/.local/share/flatpak/app/org.mozilla.firefox"}},
    // Snap Firefox starts hosts through the WebExtensions desktop portal, which
    // reads the ordinary folders, when widget.use-xdg-desktop-portal.
    // native-messaging is not 0 (firefox-source-docs.mozilla.org, "Native
    // messaging for a strictly-confined Firefox"; canonical/firefox-snap PR 101).
    {.id = "firefox-snap",
     .label = "Firefox (Snap)",
     .kind = K::kFirefox,
     .sandbox = S::kSnap,
     .sandboxId = "firefox",
     .reach = Reach::kSnapPortal,
     .onLinux = {.userFolder = "~/.mozilla/native-messaging-hosts",
                 .systemFolder = "/usr/lib/mozilla/native-messaging-hosts",
                 .installedSigns = "/snap/bin/firefox /var/lib/snapd/snap/bin/firefox"}},
    // Strict confinement keeps Snap Chromium from starting any host outside
    // its snap, and it does not use the portal (forum.snapcraft.io, "Native
    // messaging support in strictly-confined browser snaps").
    {.id = "chromium-snap",
     .label = "Chromium (Snap)",
     .kind = K::kChrome,
     .sandbox = S::kSnap,
     .sandboxId = "chromium",
     .reach = Reach::kNone,
     .onLinux = {.userFolder = "~/snap/chromium/common/chromium/NativeMessagingHosts",
                 .installedSigns = "/snap/bin/chromium /var/lib/snapd/snap/bin/chromium"}},
};

BrowserRow folderRow(const Browser& b, ManifestLayout layout, const FolderPlaces& p,
                     unsigned engineBit) {
  return {layout,
          b.id,
          b.label,
          b.kind,
          b.sandbox,
          p.userFolder,
          p.systemFolder,
          p.extraSystemFolder,
          p.installedSigns,
          p.snapSigns,
          p.checkedHere,
          b.sandboxId,
          b.reach,
          {},
          {},
          {},
          {},
          (b.engineRows & engineBit) != 0};
}

BrowserRow registryRow(const Browser& b) {
  const RegistryPlaces& w = b.onWindows;
  return {ManifestLayout::kWindows,
          b.id,
          b.label,
          b.kind,
          b.sandbox,
          {},
          {},
          {},
          w.exe,
          {},
          false,
          b.sandboxId,
          b.reach,
          w.ownKey,
          w.fallbacks,
          w.exe,
          w.installMark,
          (b.engineRows & kEngineOnWindows) != 0};
}

struct Views {
  std::vector<BrowserRow> rows;
  std::span<const BrowserRow> linux_, macos, windows;
};

const Views& views() {
  static const Views v = [] {
    Views out;
    for (const Browser& b : kBrowsers) {
      if (!b.onLinux.userFolder.empty()) {
        out.rows.push_back(folderRow(b, ManifestLayout::kLinux, b.onLinux, kEngineOnLinux));
      }
    }
    const size_t linuxEnd = out.rows.size();
    for (const Browser& b : kBrowsers) {
      if (!b.onMacos.userFolder.empty()) {
        out.rows.push_back(folderRow(b, ManifestLayout::kMacos, b.onMacos, kEngineOnMacos));
      }
    }
    const size_t macosEnd = out.rows.size();
    for (const Browser& b : kBrowsers) {
      if (!b.onWindows.exe.empty()) out.rows.push_back(registryRow(b));
    }
    const std::span<const BrowserRow> all(out.rows);
    out.linux_ = all.subspan(0, linuxEnd);
    out.macos = all.subspan(linuxEnd, macosEnd - linuxEnd);
    out.windows = all.subspan(macosEnd);
    return out;
  }();
  return v;
}

}  // namespace

std::span<const Browser> browsers() { return kBrowsers; }

std::span<const BrowserRow> browserTable() { return views().rows; }

std::span<const BrowserRow> browserTable(ManifestLayout layout) {
  switch (layout) {
    case ManifestLayout::kLinux: return views().linux_;
    case ManifestLayout::kMacos: return views().macos;
    case ManifestLayout::kWindows: break;
  }
  return views().windows;
}

const BrowserRow* findBrowser(ManifestLayout layout, std::string_view id) {
  for (const BrowserRow& row : browserTable(layout)) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace engine
