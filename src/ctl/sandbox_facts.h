// SPDX-License-Identifier: MIT
// What a sandboxed browser needs to reach the engine, read from the machine:
// the wrapper a Flatpak browser runs, the permission flatpak grants it, the
// services and settings that start hosts for it. Shared by register and doctor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_table.h"
#include "ctl/context.h"

namespace engine::ctl {

// The D-Bus name a Flatpak app must be allowed to talk to for
// flatpak-spawn --host, and the command that allows it.
inline constexpr std::string_view kFlatpakBusName = "org.freedesktop.Flatpak";
std::string permissionCommand(const BrowserRow& row);
// What that permission allows, said plainly.
inline constexpr std::string_view kPermissionMeaning =
    "it lets the browser run any program outside its sandbox, as you, not only the engine";

// ~/.var/app/APP_ID: the app's own folder, which the sandbox sees at the same
// path.
std::string appFolder(const Context& ctx, const BrowserRow& row);
// The wrapper the manifest names for a Flatpak browser: in the app's folder.
std::string wrapperPath(const Context& ctx, const BrowserRow& row);

// The wrapper's text (pure): it runs enginePath outside the sandbox with the
// browser's arguments, standard input and output unchanged.
std::string wrapperText(std::string_view enginePath);
// The engine path of a wrapper written by wrapperText, or nullopt when text
// is anything else.
std::optional<std::string> wrapperEngine(std::string_view text);

// The value a flatpak keyfile (metadata or overrides) gives `name` in its
// [Session Bus Policy] group (pure); nullopt when it says nothing.
std::optional<std::string> sessionBusPolicy(std::string_view keyfile, std::string_view name);
// The "Version=" of an application.ini's [App] group, as its major number
// (pure); -1 when absent.
int applicationMajorVersion(std::string_view ini);
// True when a prefs.js or user.js text sets the portal setting to 0 (pure).
bool portalSettingOff(std::string_view prefs);

// The Flatpak installations (per user first, then system-wide) that hold the
// app: their "app/APP_ID" folders.
std::vector<std::string> flatpakInstalls(const Context& ctx, const BrowserRow& row);

// Whether the app may talk to org.freedesktop.Flatpak, after its metadata and
// every override file flatpak reads (system-wide, then per user; an app's
// own file after the global one). where: the file that decided, "" if none.
struct Permission {
  bool granted = false;
  std::string where;
};
Permission flatpakPermission(const Context& ctx, const BrowserRow& row);

// The D-Bus service file of xdg-native-messaging-proxy, "" when none is
// installed.
std::string proxyServiceFile(const Context& ctx);
// The installed Flatpak Firefox's major version, -1 when it cannot be read.
int flatpakFirefoxMajor(const Context& ctx, const BrowserRow& row);
// True when Flatpak Firefox starts hosts through the proxy on this machine:
// the proxy is installed and Firefox is new enough.
bool firefoxUsesProxy(const Context& ctx, const BrowserRow& row);

// Where the desktop portal's WebExtensions interface was found, "" if not.
std::string webExtensionsPortal();
// The Snap Firefox profile files that turn the portal setting off.
std::vector<std::string> profilesWithPortalOff(const Context& ctx);

// The ordinary Firefox row, whose folders the proxy and the portal read.
const BrowserRow& ordinaryFirefox(const Context& ctx);

}  // namespace engine::ctl
