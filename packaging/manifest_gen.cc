// SPDX-License-Identifier: MIT
// Writes the system-wide native messaging manifests that the packages carry,
// with the engine's own code for -i: the built-in extension lists, the build's
// folder table, the same JSON writer and the same file writer. Only the
// engine's path differs: the installed one instead of the running one.
//
//   vaultquill-manifest-gen ROOT ENGINE_PATH LIST
//
// Each manifest goes to ROOT + its system-wide folder; LIST receives the path
// of each one as installed, one per line.
#include <unistd.h>

#include <string>
#include <utility>

#include "build_info.h"
#include "logger.h"
#include "manifest.h"
#include "options.h"
#include "os/fs.h"
#include "os/path.h"

int main(int argc, char** argv) {
  using namespace engine;
  if (argc != 4 || argv[2][0] != '/') {
    (void)os::writeAll(STDERR_FILENO, "usage: vaultquill-manifest-gen ROOT /ABSOLUTE/ENGINE/PATH LIST\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string enginePath = os::cleanPath(argv[2]);
  logger::NewConsole(logger::Level::kWarn);

  // What -i without -c and -m writes.
  const Options options = defaultOptions();
  const Files files{std::string(build_info::kHostIdentifier), options.mozAllow.items(),
                    options.chrAllow.items()};
  const std::string mozilla = toJson(mozillaManifest(files, enginePath));
  const std::string chrome = toJson(chromeManifest(files, enginePath));
  const ManifestFolders folders = manifestFolders(builtManifestLayout(), /*systemWide=*/true);

  std::string list;
  for (const auto& [folder, bytes] : {std::pair{&folders.firefox, &mozilla},
                                      std::pair{&folders.chrome, &chrome},
                                      std::pair{&folders.chromium, &chrome}}) {
    files.writeManifest(os::joinPath(root, *folder), *bytes, "");
    list += manifestPath(*folder, files.name);
    list += '\n';
  }
  if (Status s = os::writeWholeFile(argv[3], list, 0644); !s.ok()) {
    logger::fatal("Failed to write the manifest list", &s);
  }
  return 0;
}
