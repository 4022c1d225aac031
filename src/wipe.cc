// SPDX-License-Identifier: MIT
#include "wipe.h"

#include <algorithm>
#include <cstdint>

namespace engine {

void wipe(std::string* text) {
  const size_t size = text->size();
  // The bytes past the size become part of the text for a moment, so they
  // can be overwritten through data() without reaching past its end.
  text->resize(text->capacity());
  volatile char* p = text->data();
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->resize(size);
}

void reserveWiping(std::string* text, size_t n) {
  if (n <= text->capacity()) return;
  std::string bigger;
  bigger.reserve(n);
  bigger.append(*text);
  wipe(text);
  text->swap(bigger);
  // bigger now owns the old buffer, wiped; releasing it leaves nothing.
}

// Never inlined, so the area is a frame of its own below the caller's. Not
// instrumented by the address sanitizer, which would otherwise give the area
// redzones or place it on a heap-allocated stack of its own and leave the
// real stack as it was.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void wipeStack() {
  uint64_t area[kStackWipeBytes / sizeof(uint64_t)];
  // Word by word through a volatile pointer: stores the compiler keeps,
  // without a call to memset, which a sanitizer would check against what it
  // knows of this memory.
  volatile uint64_t* p = area;
  for (size_t i = 0; i < sizeof area / sizeof area[0]; ++i) p[i] = 0;
  // The area is dead once this returns: the barrier keeps the stores, which
  // the volatile pointer alone keeps too, from being dropped as unused.
  asm volatile("" : : "r"(area) : "memory");
}

void makeRoomWiping(std::string* text, size_t n) {
  const size_t need = text->size() + n;
  if (need <= text->capacity()) return;
  reserveWiping(text, std::max(need, 2 * text->capacity()));
}

}  // namespace engine
