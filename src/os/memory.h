// SPDX-License-Identifier: MIT
// Hints to the system about how the engine uses large buffers.
#pragma once

#include <cstddef>

namespace engine::os {

// Asks the system to back the memory [data, data + size), which is about to
// be filled front to back, with large pages where it offers them (Linux:
// transparent huge pages on request). A buffer of tens of megabytes then costs
// a few dozen page faults instead of one per base page, which on a virtual
// machine is most of the time it takes to fill it. Only a hint: nothing
// changes where the system has no such thing, and small buffers are left alone.
void preferLargePages(void* data, size_t size);

}  // namespace engine::os

namespace engine::os {

// Sets aside size bytes of fresh memory outside the heap, or returns nullptr.
// No page of it is touched (a start-up that never needs it pays no page
// fault for it), and giving it back with releaseReserve makes that much room
// for the heap when an allocation has failed.
void* reserveMemory(size_t size);
void releaseReserve(void* reserve, size_t size);

}  // namespace engine::os
