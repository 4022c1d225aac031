// SPDX-License-Identifier: MIT
#include "case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "utf8.h"

namespace engine::unicode {
namespace {

struct FoldRun {
  uint32_t first;
  uint32_t last;
  int32_t delta;
  uint32_t stride;
};

// Sorted by first; runs do not overlap.
constexpr FoldRun kRuns[] = {
#include "case_fold_table.inc"
};

}  // namespace

char32_t simpleFold(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  // The last run that starts at or before cp.
  const FoldRun* it = std::upper_bound(std::begin(kRuns), std::end(kRuns), cp,
                                       [](char32_t c, const FoldRun& r) { return c < r.first; });
  if (it == std::begin(kRuns)) return cp;
  --it;
  if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<int64_t>(cp) + it->delta);
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca, cb;
    i += utf8::decode(a, i, &ca);
    j += utf8::decode(b, j, &cb);
    if (ca != cb && simpleFold(ca) != simpleFold(cb)) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace engine::unicode
