// SPDX-License-Identifier: MIT
#include "out_of_memory.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "logger.h"
#include "os/memory.h"

namespace engine {
namespace {

// Enough for the fatal line to be formatted after the failure (the logger may
// still have to read the time zone). Kept outside the heap and untouched, so
// that it costs no page at start-up.
constexpr size_t kReserveBytes = size_t{64} * 1024;
void* reserve = nullptr;

void outOfMemory() {
  if (reserve != nullptr) {
    os::releaseReserve(reserve, kReserveBytes);
    reserve = nullptr;
    logger::fatal("out of memory");
  }
  // Even the line could not be built: a fixed one, without time or colour.
  static constexpr char kLine[] = "FTL out of memory\n";
  (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  std::_Exit(1);
}

}  // namespace

void installOutOfMemoryHandler() {
  if (reserve == nullptr) reserve = os::reserveMemory(kReserveBytes);
  std::set_new_handler(outOfMemory);
}

}  // namespace engine
