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
//
// ROWS gets the same rows for the Windows tests, one a line:
// "ID<tab>KIND<tab>KEY", KIND being chrome or firefox, KEY the key -i writes
// (without the host's name).
//   engine_keys NSH ROWS
#include <cstdio>
#include <string>
#include <vector>

#include "browser_table.h"

namespace {

bool writeFile(const char* path, const std::string& text) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::perror(path);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: engine_keys NSH ROWS\n");
    return 2;
  }
  std::vector<std::string> keys, rows;
  for (const engine::BrowserKind kind :
       {engine::BrowserKind::kFirefox, engine::BrowserKind::kChrome}) {
    for (const engine::BrowserRow& row : engine::browserTable(engine::ManifestLayout::kWindows)) {
      if (!row.engines || row.kind != kind) continue;
      rows.push_back(std::string(row.id) + "\t" +
                     (kind == engine::BrowserKind::kChrome ? "chrome" : "firefox") + "\t" +
                     std::string(row.ownKey));
      for (std::string key(row.ownKey); key.find('\\') != std::string::npos;
           key.resize(key.rfind('\\'))) {
        bool listed = key == "Software\\Microsoft";
        for (const std::string& k : keys) listed = listed || k == key;
        if (!listed) keys.push_back(key);
      }
    }
  }
  keys.emplace_back("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  std::string nsh = "; Written by the build from the browser table (engine_keys.cc).\n";
  nsh += "!macro FOR_EACH_KEY CMD\n";
  for (size_t i = 0; i < keys.size(); ++i) {
    nsh += "  !insertmacro ${CMD} " + std::to_string(i) + " \"" + keys[i] + "\"\n";
  }
  nsh += "!macroend\n";
  std::string lines;
  for (const std::string& row : rows) lines += row + "\n";
  return writeFile(argv[1], nsh) && writeFile(argv[2], lines) ? 0 : 1;
}
