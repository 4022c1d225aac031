// SPDX-License-Identifier: MIT
// "ExportExternalKey", "ExportExtensionKey" and "GetExternalKey": the two key
// files the extension keeps in a folder of its choice.
#pragma once

#include <string>
#include <string_view>

#include "status.h"

namespace engine {

inline constexpr std::string_view kExternalKeyFile = "ExternalKey.vqkf";
inline constexpr std::string_view kExtensionKeyFile = "ExtensionKey.vqkf";

// The path a key is stored at: the folder text unchanged, "/" and the file
// name. Nothing is cleaned, so "" names the root folder (pure).
std::string keyStorePath(std::string_view directory, std::string_view fileName);

// The path the external key is read from: folder and file name joined and
// cleaned lexically; an empty folder leaves the name alone, relative to the
// working folder (pure).
std::string externalKeyReadPath(std::string_view directory);

// How storing a key ended.
enum class StoreOutcome {
  kStored,         // a new file holds the key
  kAlreadyExists,  // something stands at the path; it was not touched
  kCheckFailed,    // the path's status failed other than with ENOENT
  kCreateFailed,   // creating, writing, flushing or closing failed; no file is left
};

// Stores key as the whole content of a new file at path (mode 0600, reduced
// by the umask). Never replaces anything. *err carries the failure of
// kCheckFailed and kCreateFailed.
StoreOutcome storeKeyFile(const std::string& path, std::string_view key, Status* err);

// Store key in a new file of the folder. No reply when stored; the reply
// "File already exists, skipping creation." when something is in the way;
// every other failure is fatal.
void exportExternalKey(const std::string& directory, const std::string& key);
void exportExtensionKey(const std::string& directory, const std::string& key);

// Reads the external key file of the folder; on failure *contents is empty.
Status getExternalKey(const std::string& directory, std::string* contents);

// Replies with the external key file's content, or "Failed to get external key.".
void sendExternalKey(const std::string& directory);

}  // namespace engine
