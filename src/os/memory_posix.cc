// SPDX-License-Identifier: MIT
#include <sys/mman.h>

#include "os/memory.h"

namespace engine::os {

void* reserveMemory(size_t size) {
  // Anonymous memory takes no file: POSIX asks for the descriptor -1.
  // cppcheck-suppress invalidFunctionArg
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // cppcheck-suppress memleak ; the caller gives it back with releaseReserve
  return at == MAP_FAILED ? nullptr : at;
}

void releaseReserve(void* reserve, size_t size) {
  if (reserve != nullptr) (void)::munmap(reserve, size);
}

}  // namespace engine::os
