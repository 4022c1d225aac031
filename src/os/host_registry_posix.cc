// SPDX-License-Identifier: MIT
// No registry here: the browsers read their manifests from fixed folders.
#include <cerrno>

#include "os/host_registry.h"

namespace engine::os {
namespace {

Status noRegistry(const std::string& what) { return Status::fromErrno(what, ENOSYS); }

}  // namespace

Status registeredManifestBase(bool /*systemWide*/, std::string* /*folder*/) { return noRegistry("registry"); }

Status setHostKey(bool /*systemWide*/, const std::string& key, const std::string& /*manifestPath*/) { return noRegistry(key); }

Status deleteHostKey(bool /*systemWide*/, const std::string& key) { return noRegistry(key); }

Status readHostKey(bool /*systemWide*/, bool /*view32*/, const std::string& key, std::string* /*value*/) {
  return noRegistry(key);
}

}  // namespace engine::os
