// SPDX-License-Identifier: MIT
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "os/memory.h"

namespace engine::os {

void preferLargePages(void* data, size_t size) {
  // One huge page is 2 MiB on x86-64; below a few of them the hint buys nothing.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 4 * kHuge) return;
  // madvise takes whole pages: the part of the buffer that they cover.
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t skip = (page - at % page) % page;  // to the first whole page
  const uintptr_t length = (size - skip) / page * page;
  // A failure (no such support, a kernel built without it) changes nothing.
  (void)::madvise(static_cast<char*>(data) + skip, length, MADV_HUGEPAGE);
}

}  // namespace engine::os
