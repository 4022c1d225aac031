// SPDX-License-Identifier: MIT
// The last resort when memory runs out.
#pragma once

namespace engine {

// Makes every failed allocation of operator new end the process with the
// fatal log line "out of memory" (status 1) instead of an abort. A small
// reserve is set aside now and given back first, so the line can be written.
void installOutOfMemoryHandler();

}  // namespace engine
