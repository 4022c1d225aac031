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
    if (distance * 3 > std::max(name.size(), w.size())) continue;
    if (best.empty() || distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

std::vector<std::string_view> nearestBrowsers(ManifestLayout layout, std::string_view name) {
  std::vector<std::string_view> ids;
  for (const BrowserRow& row : browserTable(layout)) ids.push_back(row.id);
  if (const std::string_view near = nearestWord(name, ids); !near.empty()) return {near};
  // Each word of the names that name begins, with the shortest name that
  // has it, the shortest word first.
  struct Match {
    std::string_view word, id;
  };
  std::vector<Match> matches;
  if (name.size() >= 3) {
    for (std::string_view id : ids) {
      for (size_t start = 0; start < id.size();) {
        const size_t end = std::min(id.find('-', start), id.size());
        const std::string_view word = id.substr(start, end - start);
        start = end + 1;
        if (word.size() <= name.size() || word.substr(0, name.size()) != name) continue;
        auto same = std::find_if(matches.begin(), matches.end(),
                                 [&](const Match& m) { return m.word == word; });
        if (same == matches.end()) {
          matches.push_back({word, id});
        } else if (id.size() < same->id.size()) {
          same->id = id;
        }
      }
    }
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Match& a, const Match& b) { return a.word.size() < b.word.size(); });
  std::vector<std::string_view> out;
  for (const Match& m : matches) {
    if (std::find(out.begin(), out.end(), m.id) == out.end()) out.push_back(m.id);
  }
  return out;
}

std::string unknownBrowser(ManifestLayout layout, std::string_view name, std::string_view more) {
  std::string out = "unknown browser '" + std::string(name) + "'";
  const std::vector<std::string_view> near = nearestBrowsers(layout, name);
  for (size_t i = 0; i < near.size(); ++i) {
    out += i == 0 ? "; did you mean '" : i + 1 == near.size() ? " or '" : ", '";
    out += std::string(near[i]) + "'";
  }
  if (!near.empty()) out += "?";
  return out + " ('vaultquillctl browsers' lists them" + std::string(more) + ")";
}

}  // namespace engine::ctl
