// SPDX-License-Identifier: MIT
#include <windows.h>

#include "os/memory.h"

namespace engine::os {

// Large pages on Windows need a privilege users do not hold: nothing to ask.
void preferLargePages(void*, size_t) {}

void* reserveMemory(size_t size) {
  // Committed, but no page is touched until used.
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseReserve(void* reserve, size_t) {
  if (reserve != nullptr) ::VirtualFree(reserve, 0, MEM_RELEASE);
}

}  // namespace engine::os
