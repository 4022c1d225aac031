// SPDX-License-Identifier: MIT
#include "os/memory.h"

namespace engine::os {

// macOS gives no way to ask for large pages for ordinary memory (its
// superpage flag is for mach_vm_allocate alone, and refuses when none are
// free), so a large buffer stays on the system's default pages.
void preferLargePages(void* /*data*/, size_t /*size*/) {}

}  // namespace engine::os
