// SPDX-License-Identifier: MIT
#include "out_of_memory.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "logger.h"

namespace engine {
namespace {

// Enough for the fatal line to be formatted after the failure.
constexpr size_t kReserveBytes = size_t{64} * 1024;
void* reserve = nullptr;

void outOfMemory() {
  if (reserve != nullptr) {
    std::free(reserve);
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
  if (reserve == nullptr) reserve = std::malloc(kReserveBytes);
  std::set_new_handler(outOfMemory);
}

}  // namespace engine
