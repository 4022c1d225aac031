// SPDX-License-Identifier: MIT
#include <windows.h>
#include <bcrypt.h>

#include "os/random.h"

namespace engine::os {

Status randomBytes(size_t n, std::string* out) {
  out->assign(n, '\0');
  size_t done = 0;
  while (done < n) {
    const ULONG chunk = static_cast<ULONG>(n - done > 1u << 30 ? 1u << 30 : n - done);
    if (::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out->data() + done), chunk,
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
      out->clear();
      return Status::failure("BCryptGenRandom failed");
    }
    done += chunk;
  }
  return Status();
}

}  // namespace engine::os
