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
     "chromium chromium-browser", "/snap/bin/chromium", true},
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
     "firefox firefox-esr", "/snap/bin/firefox", true},
    {L::kLinux, "librewolf", "LibreWolf", K::kFirefox, S::kNone,
     "~/.librewolf/native-messaging-hosts", "", "", "librewolf", "", false},
    {L::kLinux, "firefox-flatpak", "Firefox (Flatpak)", K::kFirefox, S::kFlatpak,
     "~/.var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts", "", "",
     "/var/lib/flatpak/app/org.mozilla.firefox ~/.local/share/flatpak/app/org.mozilla.firefox", "",
     false},
    {L::kLinux, "chromium-flatpak", "Chromium (Flatpak)", K::kChrome, S::kFlatpak,
     "~/.var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts", "", "",
     "/var/lib/flatpak/app/org.chromium.Chromium ~/.local/share/flatpak/app/org.chromium.Chromium",
     "", false},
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
