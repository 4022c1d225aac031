// SPDX-License-Identifier: MIT
#include "wipe.h"

#include <algorithm>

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

[[gnu::noinline]] void wipeStack() {
  char area[size_t{32} * 1024];
  volatile char* p = area;
  for (size_t i = 0; i < sizeof area; ++i) p[i] = 0;
}

void makeRoomWiping(std::string* text, size_t n) {
  const size_t need = text->size() + n;
  if (need <= text->capacity()) return;
  reserveWiping(text, std::max(need, 2 * text->capacity()));
}

}  // namespace engine
