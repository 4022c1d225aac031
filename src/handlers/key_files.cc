// SPDX-License-Identifier: MIT
#include "handlers/key_files.h"

#include "logger.h"
#include "os/fs.h"
#include "os/path.h"
#include "reply.h"

namespace engine {
namespace {

// A key is a secret: only the owner may read the file.
constexpr mode_t kKeyFileMode = 0600;

constexpr std::string_view kAlreadyExists = "File already exists, skipping creation.";

void exportKey(const std::string& directory, std::string_view fileName, const std::string& key) {
  Status err;
  switch (storeKeyFile(keyStorePath(directory, fileName), key, &err)) {
    case StoreOutcome::kStored:
      return;  // success is silent: no reply
    case StoreOutcome::kAlreadyExists:
      logger::info(kAlreadyExists);
      sendResponse(kAlreadyExists);
      return;
    case StoreOutcome::kCheckFailed:
      logger::fatal("Failed to check if file exists", &err);
    case StoreOutcome::kCreateFailed:
      logger::fatal("Error creating the file", &err);
  }
}

}  // namespace

std::string keyStorePath(std::string_view directory, std::string_view fileName) {
  std::string path(directory);
  path += '/';
  path += fileName;
  return path;
}

std::string externalKeyReadPath(std::string_view directory) {
  return os::joinPath(directory, kExternalKeyFile);
}

StoreOutcome storeKeyFile(const std::string& path, std::string_view key, Status* err) {
  Status s = os::statPath(path);
  if (s.ok()) return StoreOutcome::kAlreadyExists;
  if (!s.isNotFound()) {
    *err = s;
    return StoreOutcome::kCheckFailed;
  }
  // The exclusive creation keeps a file that appeared since the check intact.
  if (s = os::createExclusive(path, key, kKeyFileMode); !s.ok()) {
    *err = s;
    return StoreOutcome::kCreateFailed;
  }
  return StoreOutcome::kStored;
}

void exportExternalKey(const std::string& directory, const std::string& key) {
  exportKey(directory, kExternalKeyFile, key);
}

void exportExtensionKey(const std::string& directory, const std::string& key) {
  exportKey(directory, kExtensionKeyFile, key);
}

Status getExternalKey(const std::string& directory, std::string* contents) {
  return os::readWholeFile(externalKeyReadPath(directory), contents);
}

void sendExternalKey(const std::string& directory) {
  std::string contents;
  if (Status s = getExternalKey(directory, &contents); !s.ok()) {
    if (logger::enabled(logger::Level::kDebug)) {
      logger::debug("Failed to get external key: " + s.text());
    }
    sendResponse("Failed to get external key.");
    return;
  }
  sendResponse(contents);
}

}  // namespace engine
