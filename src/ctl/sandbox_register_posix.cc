// SPDX-License-Identifier: MIT
#include "ctl/sandbox_register.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "build_info.h"
#include "ctl/privileged_io.h"
#include "ctl/root_trust.h"
#include "ctl/sandbox_facts.h"
#include "logger.h"
#include "os/fs.h"
#include "os/host_run.h"
#include "os/path.h"
#include "os/privileged.h"
#include "os/process.h"

namespace engine::ctl {
namespace {

std::string manifestText(const BrowserRow& row, const Files& files, const std::string& path) {
  return row.kind == BrowserKind::kChrome ? toJson(chromeManifest(files, path))
                                          : toJson(mozillaManifest(files, path));
}

// The flatpak root runs: the system's own, never one found on PATH.
constexpr char kSystemFlatpak[] = "/usr/bin/flatpak";

// The wrapper goes through the same atomic writer as every manifest, into
// the app's folder reached as walk allows, with execute permission wherever
// it may be read.
void writeWrapper(const std::string& app, const std::string& name, const std::string& text,
                  os::Walk walk) {
  os::FolderWalk how;
  how.rule = walk;
  how.create = true;
  os::HeldFolder held;
  Status s = os::holdFolder(app, how, &held);
  if (s.ok()) {
    mode_t existing = 0;
    const bool regular = os::regularFileBitsAt(held.fd.get(), name, &existing);
    mode_t mode = manifestFileMode(false, regular ? &existing : nullptr, os::currentUmask());
    mode |= (mode & 0444) >> 2;
    s = os::replaceFileAt(held.fd.get(), app, name, text, mode);
  }
  if (!s.ok()) logger::fatal("Failed to write the wrapper", &s);
  logger::infof("Created wrapper %s\n", os::joinPath(app, name).c_str());
}

// Runs flatpak override for the row; false with the reason in *err. As
// root, that is the system's flatpak, checked as any program root runs and
// run from the file checked, with the privileged context's environment of
// root's HOME (whose folders were checked) and the system's PATH only:
// flatpak takes the folder it writes from variables a user may have passed
// on (su keeps them).
bool grantPermission(const Context& ctx, const BrowserRow& row, std::string* err) {
  os::HostRun run;
  os::CheckedFile exe;
  if (runsAsRoot(ctx)) {
    if (Status s = openEngineForRoot(kSystemFlatpak, &exe); !s.ok()) {
      *err += "vaultquillctl: cannot grant the permission: as root, only " +
              std::string(kSystemFlatpak) + " is run, and " + s.text() + "\n";
      return false;
    }
    run.program = exe.path;
    runChecked(exe, &run);
  } else if (Status s = findOnPath(ctx, "flatpak", &run.program);
             !s.ok()) {
    *err += "vaultquillctl: cannot grant the permission: flatpak not found: " + s.text() + "\n";
    return false;
  }
  run.args = {"override", "--user", "--talk-name=" + std::string(kFlatpakBusName),
              std::string(row.sandboxId)};
  run.timeoutMs = 30000;
  os::HostExit result;
  const Status s = os::runHost(run, &result);
  if (!s.ok() || result.exitCode != 0) {
    *err += "vaultquillctl: " + permissionCommand(row) + " failed: " +
            (s.ok() ? result.err : s.text()) + "\n";
    return false;
  }
  return true;
}

// Removes each empty folder from folder up to, not including, top: the ones
// register may have made, each reached as walk allows and removed from its
// open parent. The first with anything left in it, or that is a link, ends
// the walk.
void removeEmptyBelow(const std::string& top, std::string folder, os::Walk walk) {
  os::FolderWalk how;
  how.rule = walk;
  while (folder.size() > top.size() + 1 && folder.compare(0, top.size() + 1, top + "/") == 0) {
    os::HeldFolder held;
    if (Status s = os::holdFolder(folder, how, &held); s.ok()) {
      if (held.parent.get() < 0) return;
      if (Status r = os::removeEmptyFolderAt(held.parent.get(), held.name, folder); !r.ok()) return;
    } else if (!s.isNotFound()) {
      return;
    }
    folder = os::dirName(folder);
  }
}

// The first folder below the app's own in folder (config, .mozilla): flatpak
// makes those on the browser's first start, and they stay.
std::string firstLevel(const std::string& app, const std::string& folder) {
  const size_t end = folder.find('/', app.size() + 1);
  return end == std::string::npos ? folder : folder.substr(0, end);
}

}  // namespace

int registerSandboxed(const CtlArgs& args, const Context& ctx, const BrowserRow& row,
                      const Files& files, const std::string& engine, const std::string& folder,
                      os::Walk walk, std::string* out, std::string* err) {
  if (row.reach == Reach::kNone) {
    *err += "vaultquillctl: " + std::string(row.label) +
            " cannot start the engine: its snap confinement lets it start no program outside "
            "the snap, and it has no portal for native messaging. Use Chromium from Flathub "
            "(--browser chromium-flatpak) or your distribution's package (--browser chromium), "
            "or Firefox, whose Snap can (--browser firefox-snap).\n";
    return 1;
  }
  const bool proxy = row.reach == Reach::kFlatpakProxy && firefoxUsesProxy(ctx, row);
  if (row.reach == Reach::kSnapPortal || proxy) {
    const std::string target =
        proxy ? std::string(ordinaryFirefox(ctx).userFolder) : folder;
    const std::string text = manifestText(row, files, engine);
    if (args.print) {
      *out += manifestPath(expandHome(target, ctx.home), files.name) + ":\n" + text + "\n";
      return 0;
    }
    files.writeManifest(target, text, ctx.home, args.system, walk);
    *out += proxy ? std::string(row.label) +
                        " starts the engine through xdg-native-messaging-proxy, which reads the "
                        "ordinary folder: registered in " + expandHome(target, ctx.home) + "\n"
                  : std::string(row.label) +
                        " starts the engine through the desktop portal (WebExtensions), which "
                        "reads the ordinary folders: registered in " +
                        expandHome(target, ctx.home) +
                        ". Firefox asks you once whether the extension may start it.\n";
    return 0;
  }

  // A wrapper in the app's folder, which the sandbox sees at the same path.
  const std::string wrapper = wrapperPath(ctx, row);
  const std::string wrapperBytes = wrapperText(engine);
  const std::string text = manifestText(row, files, wrapper);
  if (args.print) {
    *out += manifestPath(expandHome(folder, ctx.home), files.name) + ":\n" + text + "\n" +
            wrapper + ":\n" + wrapperBytes;
    return 0;
  }
  files.writeManifest(folder, text, ctx.home, false, walk);
  writeWrapper(appFolder(ctx, row), wrapper.substr(wrapper.rfind('/') + 1), wrapperBytes, walk);
  *out += std::string(row.label) + " runs " + wrapper +
          " inside its sandbox, which starts the engine outside it with flatpak-spawn --host.\n";
  if (flatpakPermission(ctx, row).granted) {
    *out += "It is already allowed to talk to " + std::string(kFlatpakBusName) + "; note that " +
            std::string(kPermissionMeaning) + ".\n";
    return 0;
  }
  if (args.grantPermission) {
    if (!grantPermission(ctx, row, err)) return 1;
    *out += "Granted with: " + permissionCommand(row) + "\nNote that " +
            std::string(kPermissionMeaning) + ".\n";
    return 0;
  }
  *out += "It also needs the permission to talk to " + std::string(kFlatpakBusName) +
          " to do so. Be aware that " + std::string(kPermissionMeaning) +
          ". To grant it, run:\n  " + permissionCommand(row) +
          "\nor register again with --grant-flatpak-permission.\n";
  return 0;
}

int unregisterSandboxed(const CtlArgs& args, const Context& ctx, const BrowserRow& row,
                        const std::string& folder, os::Walk walk, std::string* out,
                        std::string* err) {
  (void)err;
  const Files files{std::string(build_info::kHostIdentifier), {}, {}};
  if (row.reach == Reach::kNone) {
    *out += std::string(row.label) + ": nothing was registered.\n";
    return 0;
  }
  const bool flatpak = row.sandbox == Sandbox::kFlatpak;
  const std::string wrapper = flatpak ? wrapperPath(ctx, row) : "";
  const bool proxy = row.reach == Reach::kFlatpakProxy && firefoxUsesProxy(ctx, row);
  const std::string ordinary(ordinaryFirefox(ctx).userFolder);
  if (args.print) {
    *out += "would remove " + manifestPath(expandHome(folder, ctx.home), files.name) + "\n";
    if (flatpak) *out += "would remove " + wrapper + "\n";
    if (proxy) *out += "would remove " + manifestPath(expandHome(ordinary, ctx.home), files.name) + "\n";
    return 0;
  }
  files.removeManifest(folder, ctx.home, walk);
  if (!flatpak) {
    // The portal's folder in a home that had no other Firefox.
    removeEmptyBelow(ctx.home, expandHome(folder, ctx.home), walk);
    return 0;
  }
  // The wrapper is read and removed in the app's folder held open: what is
  // removed is the entry that was read, in the folder that was checked.
  const std::string app = appFolder(ctx, row);
  const std::string name = wrapper.substr(wrapper.rfind('/') + 1);
  os::FolderWalk how;
  how.rule = walk;
  os::HeldFolder held;
  std::string text;
  if (os::holdFolder(app, how, &held).ok() &&
      os::readEntryForDecision(held.fd.get(), name, wrapper, &text).ok()) {
    if (wrapperEngine(text)) {
      if (Status s = os::removePathAt(held.fd.get(), name, wrapper); !s.ok()) {
        logger::fatal("Failed to remove the wrapper", &s);
      }
      logger::infof("Removed wrapper %s\n", wrapper.c_str());
    } else {
      *out += wrapper + " was not written by vaultquillctl: left in place\n";
    }
  }
  removeEmptyBelow(firstLevel(app, expandHome(folder, ctx.home)), expandHome(folder, ctx.home),
                   walk);
  if (proxy) {
    files.removeManifest(ordinary, ctx.home, walk);
    removeEmptyBelow(ctx.home, expandHome(ordinary, ctx.home), walk);
    *out += "Removed the manifest in " + expandHome(ordinary, ctx.home) +
            ", which xdg-native-messaging-proxy read; Firefox outside Flatpak read it too.\n";
  }
  const Permission p = flatpakPermission(ctx, row);
  if (p.granted) {
    *out += std::string(row.label) + " may still run any program outside its sandbox (" +
            p.where + "). To take that back, run:\n  flatpak override --user --no-talk-name=" +
            std::string(kFlatpakBusName) + " " + std::string(row.sandboxId) + "\n";
  }
  return 0;
}

}  // namespace engine::ctl
