// SPDX-License-Identifier: MIT
// vaultquillctl register, unregister and browsers on Windows: the browsers
// find the manifest through a registry key, so register writes the same
// file and key as the engine's own -i, for one browser (manifest_registered.cc:
// Files::installRegistered), and unregister removes that browser's key,
// then the file when no other key of ours under that root names it.
#include <algorithm>
#include <vector>

#include "build_info.h"
#include "ctl/extension_list.h"
#include "ctl/register_files.h"
#include "ctl/registration.h"
#include "ctl/registry_lookup.h"
#include "ctl/suggest.h"
#include "logger.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/host_registry.h"

namespace engine::ctl {
namespace {

// The browser --browser names, or the exit status of a bad argument.
int resolveBrowser(const CtlArgs& args, const Context& ctx, const BrowserRow** browser,
                   std::string* err) {
  if (!args.manifestDir.empty()) {
    *err += "vaultquillctl: on Windows the browsers find manifests through the registry, not in a "
            "folder: --manifest-dir is not used here; give --browser NAME\n";
    return 2;
  }
  *browser = findBrowser(ManifestLayout::kWindows, args.browser);
  if (*browser == nullptr) {
    *err += "vaultquillctl: " + unknownBrowser(ctx.layout, args.browser) + "\n";
    return 2;
  }
  if (args.system && ctx.uid != 0) {
    *err += "vaultquillctl: --system writes for every user (HKEY_LOCAL_MACHINE and %ProgramData%): "
            "run it from an elevated prompt (Run as administrator)\n";
    return 1;
  }
  return 0;
}

// The registered manifest file of kind in the scope, "" when its folder
// cannot be told (the variable is unset).
std::string registeredFile(bool system, BrowserKind kind, std::string* err) {
  std::string base;
  if (Status s = os::registeredManifestBase(system, &base); !s.ok()) {
    *err += "vaultquillctl: " + s.text() + "\n";
    return "";
  }
  return registeredManifestDir(base) + "\\" +
         registeredManifestName(build_info::kHostIdentifier, kind);
}

std::string rootName(bool system) { return system ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\"; }

}  // namespace

int runRegister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  const BrowserRow* browser = nullptr;
  if (int status = resolveBrowser(args, ctx, &browser, err); status != 0) return status;
  if (args.grantPermission) {
    *err += "vaultquillctl: --grant-flatpak-permission goes with a Flatpak browser's --browser\n";
    return 2;
  }
  const BrowserKind kind = browser->kind;
  const std::string engine =
      args.engine.empty() ? engineBeside(ctx) : absolutePath(ctx, args.engine);
  if (!checkEngine(engine, args.system, 1, err)) return 1;
  const std::string file = registeredFile(args.system, kind, err);
  if (file.empty()) return 1;
  const std::string key = rootName(args.system) + std::string(browser->ownKey) + "\\" +
                          std::string(build_info::kHostIdentifier);
  const std::vector<std::string>& given =
      kind == BrowserKind::kChrome ? args.chromeIds : args.firefoxIds;
  std::vector<std::string> kept;
  if (!args.replaceIds) kept = keepOnRewrite(kind, file, given, {}, err);
  const Files files = filesFor(args, kind, kept);
  if (args.print) {
    *out += file + ":\n" +
            manifestTextFor(kind, files, engine) +
            "\n" + key + " (64-bit view), default value: " + file + "\n";
    return 0;
  }
  if (kind == BrowserKind::kChrome) {
    // One file serves the Chrome-form browsers: the ids it gains serve them all.
    *err += "vaultquillctl: " + file + " is shared by " + chromeFormOwners() +
            " (the same form and ids)\n";
  }
  // A failure ends the process with the engine's own log line (status 1).
  files.installRegistered(engine, args.system, std::span<const BrowserRow* const>(&browser, 1));
  return 0;
}

int runUnregister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  const BrowserRow* browser = nullptr;
  if (int status = resolveBrowser(args, ctx, &browser, err); status != 0) return status;
  const Files files{std::string(build_info::kHostIdentifier), {}, {}};
  if (args.print) {
    const std::string file = registeredFile(args.system, browser->kind, err);
    *out += "would remove " + rootName(args.system) + std::string(browser->ownKey) + "\\" + files.name +
            "\nand " + file + " unless another browser's key still names it\n";
    return 0;
  }
  files.uninstallRegistered(args.system, std::span<const BrowserRow* const>(&browser, 1));
  return 0;
}

int runBrowsers(const Context&, std::string* out) {
  const std::string host(build_info::kHostIdentifier);
  std::string userBase;
  (void)os::registeredManifestBase(false, &userBase);
  for (const BrowserRow& b : browserTable(ManifestLayout::kWindows)) {
    const bool chrome = b.kind == BrowserKind::kChrome;
    *out += std::string(b.id) + "\t" + std::string(b.label) + " (" +
            (chrome ? "chrome" : "firefox") + " manifest, from documentation)\n";
    *out += "\tregister writes: HKEY_CURRENT_USER\\" + std::string(b.ownKey) + "\\" + host +
            " (--system: HKEY_LOCAL_MACHINE\\..., 64-bit view)\n";
    *out += "\tnaming:          " +
            (userBase.empty() ? std::string("%LOCALAPPDATA%") : userBase) + "\\Vaultquill\\"
            "NativeMessagingHosts\\" + registeredManifestName(host, b.kind) +
            " (--system: %ProgramData%\\...)\n";
    *out += "\tlooked up in:\n";
    for (const RegistryLocation& l : lookupOrder(b, host)) {
      *out += "\t  " + locationName(l) + "\n";
    }
    if (b.engines) *out += std::string(kEngineRowLine) + "\n";
  }
  return 0;
}

}  // namespace engine::ctl
