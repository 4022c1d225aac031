// SPDX-License-Identifier: MIT
#include "ctl/suggest.h"

#include <algorithm>
#include <vector>

#include "ctl/registry_lookup.h"

namespace engine::ctl {
namespace {

std::string_view withoutDashes(std::string_view s) {
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return s;
}

// Edits from a to b, a swap of two neighbours counting as one.
size_t editDistance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string_view nearestWord(std::string_view word, std::span<const std::string_view> candidates) {
  const std::string_view w = withoutDashes(word);
  if (w.empty()) return "";
  // A beginning that only one candidate has.
  if (w.size() >= 2) {
    std::string_view only;
    int count = 0;
    for (std::string_view c : candidates) {
      const std::string_view name = withoutDashes(c);
      if (name.size() > w.size() && name.substr(0, w.size()) == w) {
        only = c;
        ++count;
      }
    }
    if (count == 1) return only;
  }
  std::string_view best;
  size_t bestDistance = 0;
  for (std::string_view c : candidates) {
    const std::string_view name = withoutDashes(c);
    const size_t distance = editDistance(w, name);
    if (distance * 3 > name.size()) continue;
    if (best.empty() || distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

std::string nearestBrowser(ManifestLayout layout, std::string_view name) {
  std::vector<std::string_view> ids;
  for (const BrowserRow& row : browserTable(layout)) ids.push_back(row.id);
  const std::string_view near = nearestWord(name, ids);
  return near.empty() ? "" : "; did you mean '" + std::string(near) + "'?";
}

}  // namespace engine::ctl
