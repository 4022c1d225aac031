// SPDX-License-Identifier: MIT
#include "browser_table.h"

namespace engine {
namespace {

using L = ManifestLayout;
using K = BrowserKind;
using S = Sandbox;

constexpr BrowserRow kRows[] = {
    // ---- Linux ----
    {L::kLinux, "google-chrome", "Google Chrome", K::kChrome, S::kNone,
     "~/.config/google-chrome/NativeMessagingHosts", "/etc/opt/chrome/native-messaging-hosts", "",
     "google-chrome-stable google-chrome", "", false},
    {L::kLinux, "google-chrome-beta", "Google Chrome Beta", K::kChrome, S::kNone,
     "~/.config/google-chrome-beta/NativeMessagingHosts",
     "/etc/opt/chrome-beta/native-messaging-hosts", "", "google-chrome-beta", "", false},
    {L::kLinux, "google-chrome-unstable", "Google Chrome Dev", K::kChrome, S::kNone,
     "~/.config/google-chrome-unstable/NativeMessagingHosts",
     "/etc/opt/chrome-unstable/native-messaging-hosts", "", "google-chrome-unstable", "", false},
    {L::kLinux, "chromium", "Chromium", K::kChrome, S::kNone,
     "~/.config/chromium/NativeMessagingHosts", "/etc/chromium/native-messaging-hosts", "",
     "chromium chromium-browser", "", true},
    {L::kLinux, "microsoft-edge", "Microsoft Edge", K::kChrome, S::kNone,
     "~/.config/microsoft-edge/NativeMessagingHosts", "/etc/opt/edge/native-messaging-hosts", "",
     "microsoft-edge-stable microsoft-edge", "", false},
    {L::kLinux, "microsoft-edge-beta", "Microsoft Edge Beta", K::kChrome, S::kNone,
     "~/.config/microsoft-edge-beta/NativeMessagingHosts",
     "/etc/opt/edge-beta/native-messaging-hosts", "", "microsoft-edge-beta", "", false},
    {L::kLinux, "microsoft-edge-dev", "Microsoft Edge Dev", K::kChrome, S::kNone,
     "~/.config/microsoft-edge-dev/NativeMessagingHosts",
     "/etc/opt/edge-dev/native-messaging-hosts", "", "microsoft-edge-dev", "", false},
    {L::kLinux, "brave", "Brave", K::kChrome, S::kNone,
     "~/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts",
     "/etc/opt/brave/native-messaging-hosts", "", "brave-browser brave-browser-stable",
     "/snap/bin/brave", false},
    {L::kLinux, "brave-beta", "Brave Beta", K::kChrome, S::kNone,
     "~/.config/BraveSoftware/Brave-Browser-Beta/NativeMessagingHosts",
     "/etc/opt/brave-beta/native-messaging-hosts", "", "brave-browser-beta", "", false},
    {L::kLinux, "brave-nightly", "Brave Nightly", K::kChrome, S::kNone,
     "~/.config/BraveSoftware/Brave-Browser-Nightly/NativeMessagingHosts",
     "/etc/opt/brave-nightly/native-messaging-hosts", "", "brave-browser-nightly", "", false},
    {L::kLinux, "vivaldi", "Vivaldi", K::kChrome, S::kNone,
     "~/.config/vivaldi/NativeMessagingHosts", "/etc/opt/vivaldi/native-messaging-hosts", "",
     "vivaldi vivaldi-stable", "", false},
    {L::kLinux, "firefox", "Firefox", K::kFirefox, S::kNone, "~/.mozilla/native-messaging-hosts",
     "/usr/lib/mozilla/native-messaging-hosts", "/usr/lib64/mozilla/native-messaging-hosts",
     "firefox firefox-esr", "", true},
    {L::kLinux, "librewolf", "LibreWolf", K::kFirefox, S::kNone,
     "~/.librewolf/native-messaging-hosts", "", "", "librewolf", "", false},
    // Flatpak rows. Each app's folders live in ~/.var/app/APP_ID; the Chromium
    // family reads config/<its usual folder>, seen in public reports of working
    // setups (github.com/aclap-dev/vdhcoapp issues 136 and 207,
    // github.com/openai/codex issue 42953, flathub/org.chromium.Chromium
    // issue 2). Hosts start through a wrapper that runs flatpak-spawn --host
    // (flatpak-spawn(1)), which needs --talk-name=org.freedesktop.Flatpak
    // (flatpak-override(1)).
    {L::kLinux, "chrome-flatpak", "Google Chrome (Flatpak)", K::kChrome, S::kFlatpak,
     "~/.var/app/com.google.Chrome/config/google-chrome/NativeMessagingHosts", "", "",
     "/var/lib/flatpak/app/com.google.Chrome ~/.local/share/flatpak/app/com.google.Chrome", "",
     false, "com.google.Chrome", Reach::kFlatpakWrapper},
    {L::kLinux, "chromium-flatpak", "Chromium (Flatpak)", K::kChrome, S::kFlatpak,
     "~/.var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts", "", "",
     "/var/lib/flatpak/app/org.chromium.Chromium ~/.local/share/flatpak/app/org.chromium.Chromium",
     "", false, "org.chromium.Chromium", Reach::kFlatpakWrapper},
    {L::kLinux, "brave-flatpak", "Brave (Flatpak)", K::kChrome, S::kFlatpak,
     "~/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/NativeMessagingHosts", "",
     "", "/var/lib/flatpak/app/com.brave.Browser ~/.local/share/flatpak/app/com.brave.Browser",
     "", false, "com.brave.Browser", Reach::kFlatpakWrapper},
    {L::kLinux, "edge-flatpak", "Microsoft Edge (Flatpak)", K::kChrome, S::kFlatpak,
     "~/.var/app/com.microsoft.Edge/config/microsoft-edge/NativeMessagingHosts", "", "",
     "/var/lib/flatpak/app/com.microsoft.Edge ~/.local/share/flatpak/app/com.microsoft.Edge", "",
     false, "com.microsoft.Edge", Reach::kFlatpakWrapper},
    {L::kLinux, "vivaldi-flatpak", "Vivaldi (Flatpak)", K::kChrome, S::kFlatpak,
     "~/.var/app/com.vivaldi.Vivaldi/config/vivaldi/NativeMessagingHosts", "", "",
     "/var/lib/flatpak/app/com.vivaldi.Vivaldi ~/.local/share/flatpak/app/com.vivaldi.Vivaldi",
     "", false, "com.vivaldi.Vivaldi", Reach::kFlatpakWrapper},
    // Firefox 157 and later start hosts through xdg-native-messaging-proxy
    // (D-Bus name org.freedesktop.NativeMessagingProxy), which reads the
    // ordinary folders (github.com/flatpak/xdg-desktop-portal issue 655);
    // older ones read manifests only inside the app's own folder, .mozilla in
    // ~/.var/app/APP_ID, and need the wrapper there, as the rows above do.
    {L::kLinux, "firefox-flatpak", "Firefox (Flatpak)", K::kFirefox, S::kFlatpak,
     "~/.var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts", "", "",
     "/var/lib/flatpak/app/org.mozilla.firefox ~/.local/share/flatpak/app/org.mozilla.firefox", "",
     false, "org.mozilla.firefox", Reach::kFlatpakProxy},
    // Snap Firefox starts hosts through the WebExtensions desktop portal, which
    // reads the ordinary folders, when widget.use-xdg-desktop-portal.
    // native-messaging is not 0 (firefox-source-docs.mozilla.org, "Native
    // messaging for a strictly-confined Firefox"; canonical/firefox-snap PR 101).
    {L::kLinux, "firefox-snap", "Firefox (Snap)", K::kFirefox, S::kSnap,
     "~/.mozilla/native-messaging-hosts", "/usr/lib/mozilla/native-messaging-hosts", "",
     "/snap/bin/firefox /var/lib/snapd/snap/bin/firefox", "", false, "firefox",
     Reach::kSnapPortal},
    // Strict confinement keeps Snap Chromium from starting any host outside
    // its snap, and it does not use the portal (forum.snapcraft.io, "Native
    // messaging support in strictly-confined browser snaps").
    {L::kLinux, "chromium-snap", "Chromium (Snap)", K::kChrome, S::kSnap,
     "~/snap/chromium/common/chromium/NativeMessagingHosts", "", "",
     "/snap/bin/chromium /var/lib/snapd/snap/bin/chromium", "", false, "chromium", Reach::kNone},
    // ---- macOS ----
    // Chrome's and Edge's system-wide folders have no "Application Support" part.
    {L::kMacos, "google-chrome", "Google Chrome", K::kChrome, S::kNone,
     "~/Library/Application Support/Google/Chrome/NativeMessagingHosts",
     "/Library/Google/Chrome/NativeMessagingHosts", "", "/Applications/Google Chrome.app", "",
     false},
    {L::kMacos, "google-chrome-beta", "Google Chrome Beta", K::kChrome, S::kNone,
     "~/Library/Application Support/Google/Chrome Beta/NativeMessagingHosts",
     "/Library/Application Support/Google/Chrome Beta/NativeMessagingHosts", "",
     "/Applications/Google Chrome Beta.app", "", false},
    {L::kMacos, "google-chrome-canary", "Google Chrome Canary", K::kChrome, S::kNone,
     "~/Library/Application Support/Google/Chrome Canary/NativeMessagingHosts",
     "/Library/Application Support/Google/Chrome Canary/NativeMessagingHosts", "",
     "/Applications/Google Chrome Canary.app", "", false},
    {L::kMacos, "chromium", "Chromium", K::kChrome, S::kNone,
     "~/Library/Application Support/Chromium/NativeMessagingHosts",
     "/Library/Application Support/Chromium/NativeMessagingHosts", "",
     "/Applications/Chromium.app", "", false},
    {L::kMacos, "microsoft-edge", "Microsoft Edge", K::kChrome, S::kNone,
     "~/Library/Application Support/Microsoft Edge/NativeMessagingHosts",
     "/Library/Microsoft/Edge/NativeMessagingHosts", "", "/Applications/Microsoft Edge.app", "",
     false},
    {L::kMacos, "brave", "Brave", K::kChrome, S::kNone,
     "~/Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts",
     "/Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts", "",
     "/Applications/Brave Browser.app", "", false},
    {L::kMacos, "vivaldi", "Vivaldi", K::kChrome, S::kNone,
     "~/Library/Application Support/Vivaldi/NativeMessagingHosts",
     "/Library/Application Support/Vivaldi/NativeMessagingHosts", "", "/Applications/Vivaldi.app",
     "", false},
    {L::kMacos, "firefox", "Firefox", K::kFirefox, S::kNone,
     "~/Library/Application Support/Mozilla/NativeMessagingHosts",
     "/Library/Application Support/Mozilla/NativeMessagingHosts", "", "/Applications/Firefox.app",
     "", false},
};

}  // namespace

std::span<const BrowserRow> browserTable() { return kRows; }

const BrowserRow* findBrowser(ManifestLayout layout, std::string_view id) {
  for (const BrowserRow& row : kRows) {
    if (row.layout == layout && row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace engine
