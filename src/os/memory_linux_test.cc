// SPDX-License-Identifier: MIT
#include "os/memory_linux.h"

#include <gtest/gtest.h>

#include <string_view>

namespace engine::os {

constexpr size_t kKiB = 1024, kMiB = kKiB * kKiB;

TEST(LargePageHintTest, FollowsTheKernelsPageSizes) {
  // The page sizes of x86-64 and of arm64 kernels built with 4, 16 and 64 KiB
  // pages (armhf: 4 KiB and 2 MiB): a buffer qualifies once it spans four huge
  // pages, whatever their size, and the hint covers its whole base pages.
  struct Case {
    uintptr_t at;
    size_t size, page, huge;
    HintRange want;
  };
  static constexpr Case kCases[] = {
      {0x10000, 8 * kMiB, 4 * kKiB, 2 * kMiB, {0, 8 * kMiB}},
      {0x10000, 8 * kMiB - 1, 4 * kKiB, 2 * kMiB, {0, 0}},
      {0x10010, 8 * kMiB + 100, 4 * kKiB, 2 * kMiB, {4 * kKiB - 0x10, 8 * kMiB - 4 * kKiB}},
      // 64 KiB pages, 512 MiB huge pages: what is large on x86-64 is not here.
      {0x40000, 64 * kMiB, 64 * kKiB, 512 * kMiB, {0, 0}},
      {0x40008, 2048 * kMiB, 64 * kKiB, 512 * kMiB, {64 * kKiB - 8, 2048 * kMiB - 64 * kKiB}},
      {0x4000, 128 * kMiB, 16 * kKiB, 32 * kMiB, {0, 128 * kMiB}},
      {0x4000, 100 * kMiB, 16 * kKiB, 32 * kMiB, {0, 0}},
      // No huge pages, or none larger than a base page: no hint.
      {0x10000, 64 * kMiB, 4 * kKiB, 0, {0, 0}},
      {0x10000, 64 * kMiB, 64 * kKiB, 64 * kKiB, {0, 0}},
  };
  for (const Case& c : kCases) {
    const HintRange got = largePageHintRange(c.at, c.size, c.page, c.huge);
    EXPECT_EQ(got.offset, c.want.offset) << c.size << " bytes, pages " << c.page << "/" << c.huge;
    EXPECT_EQ(got.length, c.want.length) << c.size << " bytes, pages " << c.page << "/" << c.huge;
  }
}

TEST(LargePageHintTest, ReadsTheKernelsHugePageSize) {
  struct Case {
    std::string_view text;
    size_t want;
  };
  static constexpr Case kCases[] = {
      {"2097152\n", 2 * kMiB},
      {"536870912\n", 512 * kMiB},
      {"33554432", 32 * kMiB},
      {"", 0},
      {"\n", 0},
      {"2M\n", 0},
      {"-1\n", 0},
      {"99999999999999999999999\n", 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(parseHugePageSize(c.text.data(), c.text.size()), c.want) << c.text;
}

}  // namespace engine::os
