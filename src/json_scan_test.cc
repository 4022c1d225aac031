// SPDX-License-Identifier: MIT
#include "json_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::json {
namespace {

// Each byte that ends a run, at every place of a long run: in each block of
// sixteen and sixty-four, at its edges, and in the single bytes after them.
TEST(JsonScanTest, PlainRunEndsAtTheFirstStop) {
  const char kStops[] = {'"', '\\', '\0', '\x1f', '\x80', '\xff'};
  for (const char stop : kStops) {
    for (size_t at = 0; at < 150; ++at) {
      std::string text(150, 'k');
      text[at] = stop;
      if (at + 1 < text.size()) text[at + 1] = '"';  // a later stop changes nothing
      for (size_t from : {size_t{0}, size_t{1}, size_t{7}}) {
        if (from > at) continue;
        ASSERT_EQ(plainRunEnd(text, from), at) << "byte " << int(stop) << " at " << at;
      }
    }
  }
  // Every plain byte passes; a run without a stop ends with the text.
  std::string all;
  for (int b = 0x20; b < 0x80; ++b) {
    if (b != '"' && b != '\\') all += static_cast<char>(b);
  }
  all += all;
  EXPECT_EQ(plainRunEnd(all, 0), all.size());
  EXPECT_EQ(plainRunEnd(all, all.size()), all.size());
  EXPECT_EQ(plainRunEnd("", 0), 0u);
}

}  // namespace
}  // namespace engine::json
