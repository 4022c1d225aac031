// SPDX-License-Identifier: MIT
// The system's random bytes (BCryptGenRandom). bcrypt.dll is not one of the
// DLLs the system always takes from its own folder (the known DLLs), so an
// import of it would be looked for in the program's folder first: it is
// loaded here, when first needed, from the system folder only.
#include <windows.h>
#include <bcrypt.h>

#include "os/random.h"

namespace engine::os {
namespace {

using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

GenRandom genRandom() {
  static GenRandom fn = [] {
    HMODULE bcrypt = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (bcrypt == nullptr) return GenRandom(nullptr);
    return reinterpret_cast<GenRandom>(
        reinterpret_cast<void*>(::GetProcAddress(bcrypt, "BCryptGenRandom")));
  }();
  return fn;
}

}  // namespace

Status randomBytes(size_t n, std::string* out) {
  const GenRandom fill = genRandom();
  if (fill == nullptr) return Status::failure("BCryptGenRandom is not available");
  out->assign(n, '\0');
  size_t done = 0;
  while (done < n) {
    const ULONG chunk = static_cast<ULONG>(n - done > 1u << 30 ? 1u << 30 : n - done);
    if (fill(nullptr, reinterpret_cast<PUCHAR>(out->data() + done), chunk,
             BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
      out->clear();
      return Status::failure("BCryptGenRandom failed");
    }
    done += chunk;
  }
  return Status();
}

}  // namespace engine::os
