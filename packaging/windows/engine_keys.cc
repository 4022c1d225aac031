// SPDX-License-Identifier: MIT
// Writes the installer's list of registry keys from the browser table, as
// the NSIS macro FOR_EACH_KEY: each key the engine's -i writes for its own
// Windows rows and the keys above it up to the vendor's (Software\Microsoft
// itself excepted), deepest first, then the uninstall entry's parent. The
// installer removes those it made once they hold nothing.
//
// Each key's number is kept in the uninstall entry (MadeKeyN) and read back
// by a later install, so the numbers must not move: the Firefox form's rows
// come first, then the Chrome form's, each in the table's order, and a new
// row's keys are to be added after those of the rows before it.
//   engine_keys OUTPUT
#include <cstdio>
#include <string>
#include <vector>

#include "browser_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_keys OUTPUT\n");
    return 2;
  }
  std::vector<std::string> keys;
  for (const engine::BrowserKind kind :
       {engine::BrowserKind::kFirefox, engine::BrowserKind::kChrome}) {
    for (const engine::BrowserRow& row : engine::browserTable(engine::ManifestLayout::kWindows)) {
      if (!row.engines || row.kind != kind) continue;
      for (std::string key(row.ownKey); key.find('\\') != std::string::npos;
           key.resize(key.rfind('\\'))) {
        bool listed = key == "Software\\Microsoft";
        for (const std::string& k : keys) listed = listed || k == key;
        if (!listed) keys.push_back(key);
      }
    }
  }
  keys.emplace_back("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "; Written by the build from the browser table (engine_keys.cc).\n");
  std::fprintf(out, "!macro FOR_EACH_KEY CMD\n");
  for (size_t i = 0; i < keys.size(); ++i) {
    std::fprintf(out, "  !insertmacro ${CMD} %zu \"%s\"\n", i, keys[i].c_str());
  }
  std::fprintf(out, "!macroend\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
