// SPDX-License-Identifier: MIT
#include "ctl/registration.h"

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "build_info.h"
#include "ctl/extension_list.h"
#include "ctl/register_files.h"
#include "ctl/root_trust.h"
#include "ctl/sandbox_facts.h"
#include "ctl/sandbox_register.h"
#include "ctl/suggest.h"
#include "logger.h"
#include "manifest.h"
#include "os/file_info.h"
#include "os/path.h"
#include "os/replaceable.h"

namespace engine::ctl {
namespace {

// The folder and manifest kind that args name, or the exit status of a bad
// argument (message in *err).
struct Target {
  std::string folder;
  BrowserKind kind = BrowserKind::kChrome;
  const BrowserRow* row = nullptr;  // when named by --browser
};

int resolveTarget(const CtlArgs& args, const Context& ctx, Target* t, std::string* err) {
  if (!args.manifestDir.empty()) {
    t->folder = args.manifestDir;
    t->kind = args.kind == "firefox" ? BrowserKind::kFirefox : BrowserKind::kChrome;
    return 0;
  }
  const BrowserRow* row = findBrowser(ctx.layout, args.browser);
  if (row == nullptr) {
    *err += "vaultquillctl: " +
            unknownBrowser(ctx.layout, args.browser,
                           "; --manifest-dir DIR --kind chrome|firefox serves any other") +
            "\n";
    return 2;
  }
  if (args.system && row->systemFolder.empty()) {
    *err += "vaultquillctl: " + std::string(row->label) + " reads no system-wide folder\n";
    return 2;
  }
  t->folder = std::string(args.system ? row->systemFolder : row->userFolder);
  t->kind = row->kind;
  t->row = row;
  return 0;
}

// The name sudo -u takes for the owner of path ("#UID" when it has none);
// "" when root owns it or it cannot be looked at.
std::string ownerName(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid == 0) return "";
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  // Appended, not "#" + to_string(): g++ 12 at -O3 takes the inserted
  // prefix for an overlapping copy (-Wrestrict).
  std::string name = "#";
  name += std::to_string(st.st_uid);
  return name;
}

// As root, a browser's per-user folders are used only when root alone
// controls the home and every folder on the way: in another user's home, a
// link of theirs would lead root to write or remove wherever they chose.
// False, with what to run instead in *err, when that is not so.
bool perUserFoldersRootControls(const std::string& command, const CtlArgs& args,
                                const Context& ctx, const Target& target, std::string* err) {
  std::vector<std::string> paths = {ctx.home, expandHome(target.folder, ctx.home)};
  if (target.row->sandbox == Sandbox::kFlatpak) {
    paths.push_back(appFolder(ctx, *target.row));
    if (args.grantPermission) paths.push_back(ctx.home + "/.local/share/flatpak/overrides");
  }
  if (target.row->sandbox != Sandbox::kNone) {
    paths.push_back(expandHome(ordinaryFirefox(ctx).userFolder, ctx.home));
  }
  Status s;
  if (ctx.home.empty() || ctx.home[0] != '/') {
    s = Status::failure("HOME is not an absolute path");
  }
  for (const std::string& path : paths) {
    if (!s.ok()) break;
    s = checkManifestForRoot(path);
  }
  if (s.ok()) return true;
  const std::string again = "vaultquillctl " + command + " --browser " + std::string(target.row->id);
  const std::string owner = ownerName(ctx.home);
  const std::string system =
      target.row->systemFolder.empty() ? "" : "for every user with " + again + " --system";
  *err += "vaultquillctl: as root, refusing the per-user folders of HOME (" + ctx.home + "): " +
          s.text() + ". Root would act on files another user controls.";
  if (!owner.empty()) {
    *err += " Run it as the user whose home it is (sudo -u " + owner + " " + again + ")" +
            (system.empty() ? "" : ", or " + system);
  } else if (!system.empty()) {
    *err += " Run it " + system;
  }
  *err += "\n";
  return false;
}

// How the way to a folder is walked. A user acting for themselves follows
// every link, as any program of theirs would. As root: a browser's folders
// (system-wide, or root's own per-user ones) must pass the check all the
// way; in a folder named with --manifest-dir, which may be another user's,
// only links no other user could have placed are followed.
os::Walk walkFor(const CtlArgs& args, const Context& ctx) {
  if (!runsAsRoot(ctx)) return os::Walk::kFollow;
  return args.manifestDir.empty() ? os::Walk::kAllTrusted : os::Walk::kTrustedLinks;
}

bool perUserAsRoot(const CtlArgs& args, const Context& ctx) {
  return runsAsRoot(ctx) && !args.system && args.manifestDir.empty();
}

}  // namespace

int runRegister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  Target target;
  if (int status = resolveTarget(args, ctx, &target, err); status != 0) return status;
  const std::string engine =
      args.engine.empty() ? engineBeside(ctx) : absolutePath(ctx, args.engine);
  const bool system = args.system || (args.manifestDir.empty() ? false : ctx.uid == 0);
  if (!checkEngine(engine, system, ctx.uid, err)) return 1;

  if (args.grantPermission && (target.row == nullptr || target.row->sandbox != Sandbox::kFlatpak)) {
    *err += "vaultquillctl: --grant-flatpak-permission goes with a Flatpak browser's --browser\n";
    return 2;
  }
  if (perUserAsRoot(args, ctx) && !perUserFoldersRootControls("register", args, ctx, target, err)) {
    return 1;
  }
  const os::Walk walk = walkFor(args, ctx);
  const std::string file = manifestPath(expandHome(target.folder, ctx.home),
                                        build_info::kHostIdentifier);
  const std::vector<std::string>& given =
      target.kind == BrowserKind::kChrome ? args.chromeIds : args.firefoxIds;
  if (args.print || (target.row != nullptr && target.row->sandbox != Sandbox::kNone)) {
    std::vector<std::string> kept;
    if (!args.replaceIds && !runsAsRoot(ctx)) {
      kept = keepOnRewrite(target.kind, file, given, manifestFiles(ctx, target.kind), err);
    } else if (!args.replaceIds) {
      // As root, what would be replaced is read as writing would reach it:
      // through the folder walked as walk allows (nothing is made), never
      // by its path.
      os::FolderWalk how;
      how.rule = walk;
      os::HeldFolder held;
      if (os::holdFolder(os::dirName(file), how, &held).ok()) {
        kept = keepOnRewrite(target.kind, file, given, manifestFiles(ctx, target.kind), err,
                             held.fd.get());
      }
    }
    const Files files = filesFor(args, target.kind, kept);
    if (target.row != nullptr && target.row->sandbox != Sandbox::kNone) {
      return registerSandboxed(args, ctx, *target.row, files, engine, target.folder, walk, out, err);
    }
    *out += file + ":\n" + manifestTextFor(target.kind, files, engine) + "\n";
    return 0;
  }
  // A browser's system-wide folder is held to what -i holds its own to.
  if (args.system) refuseReplaceableFolders({target.folder});
  // The manifest being replaced is read from the very folder the new one
  // is written into (a failure ends the process, status 1).
  os::HeldFolder held;
  const std::string dir = openManifestFolder(target.folder, ctx.home, system, walk, &held);
  std::vector<std::string> kept;
  if (!args.replaceIds) {
    kept = keepOnRewrite(target.kind, file, given, manifestFiles(ctx, target.kind), err,
                         held.fd.get());
  }
  const Files files = filesFor(args, target.kind, kept);
  files.writeManifestIn(held, dir, manifestTextFor(target.kind, files, engine), system);
  return 0;
}

int runUnregister(const CtlArgs& args, const Context& ctx, std::string* out, std::string* err) {
  Target target;
  if (int status = resolveTarget(args, ctx, &target, err); status != 0) return status;
  if (perUserAsRoot(args, ctx) && !perUserFoldersRootControls("unregister", args, ctx, target, err)) {
    return 1;
  }
  const os::Walk walk = walkFor(args, ctx);
  if (target.row != nullptr && target.row->sandbox != Sandbox::kNone) {
    return unregisterSandboxed(args, ctx, *target.row, target.folder, walk, out, err);
  }
  const Files files{std::string(build_info::kHostIdentifier), {}, {}};
  if (args.print) {
    *out += "would remove " + manifestPath(expandHome(target.folder, ctx.home), files.name) + "\n";
    return 0;
  }
  // Removing goes only where writing would.
  if (args.system) refuseReplaceableFolders({target.folder});
  files.removeManifest(target.folder, ctx.home, walk);  // a failure ends the process (status 1)
  return 0;
}

int runBrowsers(const Context& ctx, std::string* out) {
  for (const BrowserRow& row : browserTable(ctx.layout)) {
    *out += std::string(row.id) + "\t" + std::string(row.label) + " (" +
            (row.kind == BrowserKind::kChrome ? "chrome" : "firefox") + " manifest";
    if (row.sandbox == Sandbox::kFlatpak) *out += ", Flatpak " + std::string(row.sandboxId);
    if (row.sandbox == Sandbox::kSnap) *out += ", Snap " + std::string(row.sandboxId);
    *out += row.checkedHere ? ", checked against the real browser" : ", from documentation";
    if (row.reach == Reach::kNone) {
      *out += ")\n\tcannot start a host outside its snap\n";
      continue;
    }
    *out += ")\n\tper user:    " + std::string(row.userFolder) + "\n";
    if (row.sandbox == Sandbox::kFlatpak) {
      *out += "\twrapper:     ~/.var/app/" + std::string(row.sandboxId) + "/" +
              std::string(build_info::kHostIdentifier) + ".sh (runs the engine with "
              "flatpak-spawn --host)\n";
    }
    if (!row.systemFolder.empty()) {
      *out += "\tsystem-wide: " + std::string(row.systemFolder) + "\n";
    }
    if (!row.extraSystemFolder.empty()) {
      *out += "\tsystem-wide: " + std::string(row.extraSystemFolder) + " (where it exists)\n";
    }
    if (row.engines) *out += std::string(kEngineRowLine) + "\n";
  }
  return 0;
}

}  // namespace engine::ctl
