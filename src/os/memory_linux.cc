// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/memory.h"
#include "os/memory_linux.h"

namespace engine::os {

size_t parseHugePageSize(const char* text, size_t length) {
  size_t value = 0, i = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    const size_t digit = static_cast<size_t>(text[i] - '0');
    if (value > (SIZE_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  if (i == 0 || (i < length && text[i] != '\n')) return 0;
  return value;
}

HintRange largePageHintRange(uintptr_t at, size_t size, size_t page, size_t huge) {
  // Below a few huge pages the hint buys nothing; with no huge pages (or a
  // base page the huge one does not exceed) there is nothing to ask for.
  if (page == 0 || huge <= page || huge > SIZE_MAX / 4 || size < 4 * huge) return {};
  // madvise takes whole pages: the part of the buffer that they cover.
  const uintptr_t skip = (page - at % page) % page;  // to the first whole page
  return {skip, (size - skip) / page * page};
}

namespace {

// The kernel's transparent huge page size, read once: it depends on the
// processor and on the base page size the kernel was built with (2 MiB with
// 4 KiB pages, 32 MiB with 16 KiB, 512 MiB with 64 KiB), or 0 where the
// kernel has none.
size_t hugePageSize() {
  static const size_t size = [] {
    const int fd =
        ::open("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return size_t{0};
    char text[32];
    ssize_t got;
    do {
      got = ::read(fd, text, sizeof text);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got > 0 ? parseHugePageSize(text, static_cast<size_t>(got)) : size_t{0};
  }();
  return size;
}

}  // namespace

void preferLargePages(void* data, size_t size) {
  // No kernel has huge pages below 2 MiB: a smaller buffer (every typical
  // reply) never qualifies, and the kernel's setting is not even read.
  constexpr size_t kSmallestHugePage = size_t{2} << 20;
  if (size < 4 * kSmallestHugePage) return;
  // The base page size is looked up only for a buffer that may qualify.
  const size_t huge = hugePageSize();
  if (huge == 0 || size < 4 * huge) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const HintRange range =
      largePageHintRange(reinterpret_cast<uintptr_t>(data), size, static_cast<size_t>(page), huge);
  if (range.length == 0) return;
  // A failure (no such support, a kernel built without it) changes nothing.
  (void)::madvise(static_cast<char*>(data) + range.offset, range.length, MADV_HUGEPAGE);
}

}  // namespace engine::os
