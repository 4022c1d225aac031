// SPDX-License-Identifier: MIT
// "ExportExternalKey", "ExportExtensionKey" and "GetExternalKey".
#pragma once

#include <string>

#include "status.h"

namespace engine {

// Store key in a new file of the folder; never replaces anything.
void exportExternalKey(const std::string& directory, const std::string& key);
void exportExtensionKey(const std::string& directory, const std::string& key);

// Replies with the external key file's content, or a failure text.
void sendExternalKey(const std::string& directory);
Status getExternalKey(const std::string& directory, std::string* contents);

}  // namespace engine
