// SPDX-License-Identifier: MIT
// The system registry through which Windows browsers find a native messaging
// host: a key named after the host whose default value is the path of its
// manifest file. Browsers on the other systems read fixed folders instead;
// there these calls fail and are never made.
#pragma once

#include <string>

#include "status.h"

namespace engine::os {

// The folder the registered manifest files go under: the user's local
// application data (LOCALAPPDATA), or the machine's program data
// (ProgramData) when systemWide, without a trailing separator. Fails when the
// variable is unset or not an absolute path.
Status registeredManifestBase(bool systemWide, std::string* folder);

// Creates key (a path under the current user's root, or the machine's when
// systemWide, always in the 64-bit view) and sets its default value to
// manifestPath as a text.
Status setHostKey(bool systemWide, const std::string& key, const std::string& manifestPath);

// Deletes key, which must have no subkeys; fails with isNotFound() when it
// is missing.
Status deleteHostKey(bool systemWide, const std::string& key);

// Reads the default value of key (a text; an expandable text is expanded)
// under the current user's root, or the machine's when systemWide, in the
// 32-bit view when view32 (the machine's SOFTWARE\WOW6432Node; the user's
// SOFTWARE is the same in both views), else the 64-bit view. Fails with
// isNotFound() when the key or its default value is missing.
Status readHostKey(bool systemWide, bool view32, const std::string& key, std::string* value);

}  // namespace engine::os
