// SPDX-License-Identifier: MIT
// The engine's entry point on Windows: the system passes the command line in
// UTF-16; the engine's own code (main.cc, built as engineMain) takes it in
// UTF-8, as everywhere else.
#include <windows.h>

#include <string>
#include <vector>

#include "os/win32_windows.h"

int engineMain(int argc, char** argv);

int wmain(int argc, wchar_t** argv) {
  // Every DLL loaded from now on, by this program or by the system's code
  // on its behalf, comes from the system folder only: never from the
  // program's own folder, the working folder or PATH, where another user
  // may have put one. What the program imports is the system's known DLLs
  // alone, which the system maps from its own copies before this runs.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(engine::os::win::narrow(argv[i]));
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return engineMain(argc, pointers.data());
}
