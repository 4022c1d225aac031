// SPDX-License-Identifier: MIT
#include "ctl/sandbox_doctor.h"

#include "ctl/privileged_io.h"
#include "ctl/sandbox_facts.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/fs.h"

namespace engine::ctl {
namespace {

void add(std::vector<Finding>* f, Severity sev, Stage stage, std::string what,
         std::string hint = "") {
  f->push_back({sev, stage, std::move(what), std::move(hint)});
}

std::string registerFix(const BrowserRow& row) {
  return "vaultquillctl register --browser " + std::string(row.id);
}

// The ordinary Firefox folders of a scope, which the proxy and the portal read.
std::vector<std::string> ordinaryFolders(const Context& ctx, bool system) {
  return scopeFolders(ctx, ordinaryFirefox(ctx), system);
}

void planFirefoxFlatpak(const Context& ctx, const BrowserRow& row, bool system,
                        std::vector<Finding>* f, SandboxPlan* plan) {
  const std::string service = proxyServiceFile(ctx);
  const int major = flatpakFirefoxMajor(ctx, row);
  const std::string version = major < 0 ? "" : "Firefox " + std::to_string(major);
  if (!service.empty() && major >= kProxyFirefoxMajor) {
    add(f, Severity::kOk, Stage::kNone,
        version + " starts hosts through xdg-native-messaging-proxy (" + service +
            "), which reads the ordinary folders");
    plan->folders = ordinaryFolders(ctx, system);
    return;
  }
  const std::string minimum = "Firefox " + std::to_string(kProxyFirefoxMajor);
  if (service.empty()) {
    add(f, Severity::kWarn, Stage::kNone,
        "xdg-native-messaging-proxy is not installed, so Firefox needs the wrapper and the "
        "permission to run programs outside its sandbox",
        "install xdg-native-messaging-proxy, enable it (systemctl --user enable --now "
        "xdg-native-messaging-proxy.service), then: " + registerFix(row));
  }
  if (major < 0) {
    add(f, Severity::kWarn, Stage::kNone,
        "cannot read the installed Firefox's version; " + minimum +
            " or later uses xdg-native-messaging-proxy");
  } else if (major < kProxyFirefoxMajor) {
    add(f, Severity::kWarn, Stage::kNone,
        version + " is older than " + minimum + ", the first to use xdg-native-messaging-proxy",
        "flatpak update " + std::string(row.sandboxId));
  }
  plan->wrapper = true;
}

void planSnapFirefox(const Context& ctx, std::vector<Finding>* f) {
  const std::string portal = webExtensionsPortal();
  if (portal.empty()) {
    add(f, Severity::kFail, Stage::kManifest,
        "the desktop portal's WebExtensions interface, through which Snap Firefox starts "
        "hosts, is not installed",
        "install the xdg-desktop-portal of your distribution that provides "
        "org.freedesktop.portal.WebExtensions (Ubuntu's does)");
  } else {
    add(f, Severity::kOk, Stage::kNone,
        "Snap Firefox starts hosts through the desktop portal (WebExtensions, found in " + portal +
            "); it asks you once whether the extension may start the engine");
  }
  for (const std::string& file : profilesWithPortalOff(ctx)) {
    add(f, Severity::kFail, Stage::kManifest,
        file + " sets widget.use-xdg-desktop-portal.native-messaging to 0: that profile "
               "starts no host",
        "in that profile's about:config, set widget.use-xdg-desktop-portal.native-messaging "
        "to 2 (or reset it)");
  }
}

}  // namespace

SandboxPlan planSandbox(const Context& ctx, const BrowserRow& row, bool system,
                        std::vector<Finding>* findings) {
  SandboxPlan plan;
  plan.folders = scopeFolders(ctx, row, system);
  switch (row.reach) {
    case Reach::kDirect:
      break;
    case Reach::kNone:
      add(findings, Severity::kFail, Stage::kManifest,
          std::string(row.label) +
              " cannot start the engine: snap confinement keeps it from starting any program "
              "outside the snap, and it does not use the desktop portal",
          "use Chromium from Flathub (vaultquillctl register --browser chromium-flatpak) or "
          "your distribution's package (--browser chromium), or Firefox (--browser "
          "firefox-snap)");
      plan.stop = true;
      break;
    case Reach::kSnapPortal:
      planSnapFirefox(ctx, findings);
      break;
    case Reach::kFlatpakProxy:
      planFirefoxFlatpak(ctx, row, system, findings, &plan);
      break;
    case Reach::kFlatpakWrapper:
      plan.wrapper = true;
      break;
  }
  return plan;
}

bool checkWrapper(const Context& ctx, const BrowserRow& row, ManifestFacts* facts,
                  std::vector<Finding>* findings) {
  const std::string wrapper = wrapperPath(ctx, row);
  const std::string fix = registerFix(row);
  const std::string app = appFolder(ctx, row);
  if (facts->path != wrapper) {
    const bool inside = facts->path.compare(0, app.size() + 1, app + "/") == 0;
    add(findings, Severity::kFail, inside ? Stage::kStart : Stage::kNoFile,
        "\"path\" " + facts->path + (inside ? " is not the wrapper vaultquillctl writes"
                                            : " is outside " + app +
                                                  ", so the browser cannot see it from inside "
                                                  "its sandbox"),
        fix);
    return false;
  }
  os::FileInfo info;
  std::string text;
  if (!os::fileInfo(wrapper, true, &info).ok() || info.type != os::FileType::kRegular ||
      !readForDecision(wrapper, &text).ok()) {
    add(findings, Severity::kFail, Stage::kNoFile, "the wrapper " + wrapper + " is missing", fix);
    return false;
  }
  const std::optional<std::string> engine = wrapperEngine(text);
  if (!engine) {
    add(findings, Severity::kFail, Stage::kStart,
        "the wrapper " + wrapper + " is not one vaultquillctl wrote: doctor cannot tell what it "
        "runs", fix);
    return false;
  }
  if (!os::mayExecute(wrapper)) {
    add(findings, Severity::kFail, Stage::kStart,
        "the wrapper " + wrapper + " is not executable", "chmod 755 " + wrapper);
    return false;
  }
  facts->path = *engine;
  const Permission p = flatpakPermission(ctx, row);
  if (p.granted) {
    add(findings, Severity::kOk, Stage::kNone,
        "the wrapper runs " + *engine + " outside the sandbox; the permission to talk to " +
            std::string(kFlatpakBusName) + " is granted (" + p.where + "); " +
            std::string(kPermissionMeaning));
  } else {
    add(findings, Severity::kFail, Stage::kReply,
        std::string(row.label) + " may not talk to " + std::string(kFlatpakBusName) +
            (p.where.empty() ? "" : " (" + p.where + ")") +
            ", so the wrapper cannot start the engine outside the sandbox",
        permissionCommand(row) + "  (" + std::string(kPermissionMeaning) + ")");
    // The wrapper starts and fails: nothing behind it is reached.
    return false;
  }
  return true;
}

}  // namespace engine::ctl
