// SPDX-License-Identifier: MIT
// The arithmetic behind the large-page hint on Linux, apart from the system
// calls so that it can be checked with any page sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::os {

// The number in the kernel's hpage_pmd_size file ("2097152\n"), or 0 when
// the text is not one.
size_t parseHugePageSize(const char* text, size_t length);

// The part of a buffer at address at, size bytes long, to ask huge pages for:
// the whole base pages it covers, or a length of 0 when the buffer is smaller
// than four huge pages or there are none (huge is 0).
struct HintRange {
  uintptr_t offset = 0;
  size_t length = 0;
};
HintRange largePageHintRange(uintptr_t at, size_t size, size_t page, size_t huge);

}  // namespace engine::os
