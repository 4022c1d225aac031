// SPDX-License-Identifier: MIT
// Lexical path handling: pure functions, no system calls.
#pragma once

#include <string>
#include <string_view>

namespace engine::os {

// Cleans a path lexically: repeated slashes merge, "." parts drop, each ".."
// removes the part before it (".." at the root stays at the root; leading
// ".." of a relative path stay), a trailing slash drops. "" gives ".".
std::string cleanPath(std::string_view path);

// Joins two path parts with "/" and cleans the result. An empty part is
// skipped; two empty parts give "".
std::string joinPath(std::string_view a, std::string_view b);

// The folder part of a path, as dirname(1) gives it for a path without a
// trailing slash: everything before the last "/", "/" for an entry of the
// root, "." for a name without any "/".
std::string dirName(std::string_view path);

// True when path names the same thing from any working folder: it starts at
// "/" (on Windows: a drive's root, "C:\\" or "C:/", or a share, "\\\\host").
bool isAbsolutePath(std::string_view path);

// True when name, given for a file to create in a known folder, can name
// nothing outside it: no separator ("/", on Windows also "\\" and ":", which
// names a drive or a stream), not "." or "..", and on Windows not a device
// name (CON, NUL, COM1...). An empty name passes (it names the folder).
bool isPlainFileName(std::string_view name);

}  // namespace engine::os
