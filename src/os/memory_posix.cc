// SPDX-License-Identifier: MIT
#include <sys/mman.h>

#include "os/memory.h"

namespace engine::os {

void* reserveMemory(size_t size) {
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : at;
}

void releaseReserve(void* reserve, size_t size) {
  if (reserve != nullptr) (void)::munmap(reserve, size);
}

}  // namespace engine::os
