// SPDX-License-Identifier: MIT
// A Horspool search on pairs of bytes: the window moves by up to the part's
// length at a time, as far as the pair of bytes at its end allows. A pair
// says much more than a single byte: in a text of letters and digits (a
// key), each letter of the part is common, each pair of them rare, so the
// window mostly moves by the whole part.
#include "byte_search.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace engine {
namespace {

// One of 256 buckets for the pair of bytes that ends at p.
size_t pairBucket(const unsigned char* p) {
  return (size_t{p[0]} - (size_t{p[-1]} << 3)) & 0xff;
}

}  // namespace

bool containsBytes(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  if (part.size() == 1) return std::memchr(text.data(), part[0], text.size()) != nullptr;
  // The shifts are kept in a byte each: longer parts use the library's search.
  if (part.size() > 256) return text.find(part) != std::string_view::npos;

  const auto* needle = reinterpret_cast<const unsigned char*>(part.data());
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const last = at + (text.size() - part.size());  // the last window's start
  const size_t m1 = part.size() - 1;
  // shift[bucket]: how far the pair ending at that place of the part lies
  // from the part's start, for its last occurrence before the end; 0: the
  // pair is not in the part, so no window ending on it can match.
  std::array<uint8_t, 256> shift{};
  for (size_t i = 1; i < m1; ++i) shift[pairBucket(needle + i)] = static_cast<uint8_t>(i);
  // After a failed comparison, the window moves to the pair's occurrence before the end.
  const size_t afterMiss = m1 - shift[pairBucket(needle + m1)];
  shift[pairBucket(needle + m1)] = static_cast<uint8_t>(m1);

  while (at <= last) {
    // Move the window by the whole part while the pair at its end is not in the part.
    size_t back;
    do {
      at += m1;  // at: the window's last byte
      back = shift[pairBucket(at)];
    } while (back == 0 && at <= last);
    at -= back;
    // The pair occurs elsewhere in the part: line that occurrence up first.
    if (back < m1) continue;
    // The last pair's bucket matches: compare the window (buckets can collide).
    if (std::memcmp(at, needle, part.size()) == 0) return true;
    at += afterMiss;
  }
  return false;
}

}  // namespace engine
