// SPDX-License-Identifier: MIT
#include "ctl/sandbox_facts.h"

#include "build_info.h"
#include "ctl/privileged_io.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/fs.h"

namespace engine::ctl {
namespace {

constexpr std::string_view kSpawnLine = "exec /usr/bin/flatpak-spawn --host --watch-bus -- ";
constexpr std::string_view kSystemFlatpak = "/var/lib/flatpak";
constexpr std::string_view kProxyService = "org.freedesktop.NativeMessagingProxy.service";
constexpr std::string_view kPortalInterface = "org.freedesktop.portal.WebExtensions";
constexpr std::string_view kPortalSetting = "widget.use-xdg-desktop-portal.native-messaging";

std::string userFlatpak(const Context& ctx) { return ctx.home + "/.local/share/flatpak"; }

bool exists(const std::string& path) {
  os::FileInfo info;
  return os::fileInfo(path, true, &info).ok();
}

std::string quoteShell(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls f(group, key, value) for each key of a keyfile.
template <typename F>
void eachKey(std::string_view text, F f) {
  std::string_view group;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) f(group, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
}

}  // namespace

std::string permissionCommand(const BrowserRow& row) {
  return "flatpak override --user --talk-name=" + std::string(kFlatpakBusName) + " " +
         std::string(row.sandboxId);
}

std::string appFolder(const Context& ctx, const BrowserRow& row) {
  return ctx.home + "/.var/app/" + std::string(row.sandboxId);
}

std::string wrapperPath(const Context& ctx, const BrowserRow& row) {
  return appFolder(ctx, row) + "/" + std::string(build_info::kHostIdentifier) + ".sh";
}

std::string wrapperText(std::string_view enginePath) {
  return "#!/bin/sh\n"
         "# Written by vaultquillctl register. The browser runs this inside its sandbox;\n"
         "# it starts the engine outside it, passing the browser's arguments, standard\n"
         "# input and output unchanged.\n" +
         std::string(kSpawnLine) + quoteShell(enginePath) + " \"$@\"\n";
}

std::optional<std::string> wrapperEngine(std::string_view text) {
  const size_t at = text.find(kSpawnLine);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kSpawnLine.size());
  if (rest.empty() || rest[0] != '\'') return std::nullopt;
  // One single-quoted word, where '\'' stands for a quote.
  std::string path;
  size_t i = 1;
  while (i < rest.size()) {
    if (rest[i] != '\'') {
      path += rest[i++];
    } else if (rest.substr(i, 4) == "'\\''") {
      path += '\'';
      i += 4;
    } else {
      break;
    }
  }
  if (i >= rest.size() || path.empty()) return std::nullopt;
  if (wrapperText(path) != text) return std::nullopt;
  return path;
}

std::optional<std::string> sessionBusPolicy(std::string_view keyfile, std::string_view name) {
  std::optional<std::string> value;
  eachKey(keyfile, [&](std::string_view group, std::string_view key, std::string_view v) {
    if (group == "Session Bus Policy" && key == name) value = std::string(v);
  });
  return value;
}

int applicationMajorVersion(std::string_view ini) {
  int major = -1;
  eachKey(ini, [&](std::string_view group, std::string_view key, std::string_view v) {
    if (group != "App" || key != "Version") return;
    int n = 0;
    size_t i = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 100000; ++i) n = n * 10 + (v[i] - '0');
    if (i > 0) major = n;
  });
  return major;
}

bool portalSettingOff(std::string_view prefs) {
  const std::string key = "\"" + std::string(kPortalSetting) + "\"";
  size_t at = 0;
  bool off = false;
  while ((at = prefs.find(key, at)) != std::string_view::npos) {
    at += key.size();
    std::string_view rest = trim(prefs.substr(at, prefs.find(')', at) - at));
    if (!rest.empty() && rest[0] == ',') off = trim(rest.substr(1)) == "0";  // the last one counts
  }
  return off;
}

std::vector<std::string> flatpakInstalls(const Context& ctx, const BrowserRow& row) {
  std::vector<std::string> out;
  for (const std::string& base : {userFlatpak(ctx), std::string(kSystemFlatpak)}) {
    const std::string app = base + "/app/" + std::string(row.sandboxId);
    if (exists(app)) out.push_back(app);
  }
  return out;
}

Permission flatpakPermission(const Context& ctx, const BrowserRow& row) {
  const std::string id(row.sandboxId);
  std::vector<std::string> files;
  for (const std::string& app : flatpakInstalls(ctx, row)) {
    files.push_back(app + "/current/active/metadata");
  }
  for (const std::string& base : {std::string(kSystemFlatpak), userFlatpak(ctx)}) {
    files.push_back(base + "/overrides/global");
    files.push_back(base + "/overrides/" + id);
  }
  Permission p;
  for (const std::string& file : files) {
    std::string text;
    if (!readForDecision(file, &text).ok()) continue;
    if (std::optional<std::string> v = sessionBusPolicy(text, kFlatpakBusName)) {
      p.granted = *v == "talk" || *v == "own";
      p.where = file;
    }
  }
  return p;
}

std::string proxyServiceFile(const Context& ctx) {
  for (const std::string& dir : {ctx.home + "/.local/share/dbus-1/services",
                                 std::string("/usr/local/share/dbus-1/services"),
                                 std::string("/usr/share/dbus-1/services")}) {
    std::string file = dir + "/" + std::string(kProxyService);
    if (exists(file)) return file;
  }
  return "";
}

int flatpakFirefoxMajor(const Context& ctx, const BrowserRow& row) {
  for (const std::string& app : flatpakInstalls(ctx, row)) {
    std::string text;
    if (readForDecision(app + "/current/active/files/lib/firefox/application.ini", &text).ok()) {
      return applicationMajorVersion(text);
    }
  }
  return -1;
}

bool firefoxUsesProxy(const Context& ctx, const BrowserRow& row) {
  return row.reach == Reach::kFlatpakProxy && !proxyServiceFile(ctx).empty() &&
         flatpakFirefoxMajor(ctx, row) >= kProxyFirefoxMajor;
}

std::string webExtensionsPortal() {
  std::string xml = "/usr/share/dbus-1/interfaces/" + std::string(kPortalInterface) + ".xml";
  if (exists(xml)) return xml;
  // Without the development files, the portal program names what it serves.
  for (const char* program : {"/usr/libexec/xdg-desktop-portal", "/usr/lib/xdg-desktop-portal"}) {
    std::string bytes;
    if (readForDecision(program, &bytes).ok() &&
        bytes.find(kPortalInterface) != std::string::npos) {
      return program;
    }
  }
  return "";
}

std::vector<std::string> profilesWithPortalOff(const Context& ctx) {
  std::vector<std::string> out;
  const std::string root = ctx.home + "/snap/firefox/common/.mozilla/firefox";
  std::vector<os::DirEntry> profiles;
  if (!listForDecision(root, &profiles).ok()) return out;
  for (const os::DirEntry& p : profiles) {
    if (!p.isDirectory) continue;
    for (const char* name : {"prefs.js", "user.js"}) {
      const std::string file = root + "/" + p.name + "/" + name;
      std::string text;
      if (readForDecision(file, &text).ok() && portalSettingOff(text)) out.push_back(file);
    }
  }
  return out;
}

const BrowserRow& ordinaryFirefox(const Context& ctx) { return *findBrowser(ctx.layout, "firefox"); }

}  // namespace engine::ctl
