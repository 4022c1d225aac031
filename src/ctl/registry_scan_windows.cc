// SPDX-License-Identifier: MIT
#include "build_info.h"
#include "ctl/registry_scan.h"
#include "os/host_registry.h"

namespace engine::ctl {

std::vector<FoundKey> foundKeys(const BrowserRow& browser) {
  std::vector<FoundKey> found;
  for (const RegistryLocation& l : lookupOrder(browser, build_info::kHostIdentifier)) {
    FoundKey k{l, "", Status()};
    const Status s = os::readHostKey(l.machine, l.view32, l.key, &k.manifest);
    if (s.isNotFound()) continue;
    k.read = s;
    found.push_back(std::move(k));
  }
  return found;
}

}  // namespace engine::ctl
