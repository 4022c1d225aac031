// SPDX-License-Identifier: MIT
#include "json_scan.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace engine::json {
namespace {

// The plain bytes, as a table: for the last few bytes of a run.
constexpr auto kPlain = [] {
  std::array<bool, 256> table{};
  for (int b = 0x20; b < 0x80; ++b) table[b] = true;
  table['"'] = table['\\'] = false;
  return table;
}();

// Sixteen bytes compared at once, in the vector registers of whichever
// processor the compiler builds for. Taken as signed, a byte of 0x80 or more
// is below zero, so "below 0x20" finds those and the control bytes alike.
using Bytes16 = signed char __attribute__((vector_size(16)));

// Each lane of the result is all ones where the byte ends a run.
Bytes16 stops(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return (v == '"') | (v == '\\') | (v < 0x20);
}

bool none(Bytes16 lanes) {
  uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

}  // namespace

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t plainRunEnd(std::string_view text, size_t pos) {
  const char* const data = text.data();
  // Four blocks of sixteen at a time along a long text, then single blocks
  // up to the one that holds the end of the run, then single bytes.
  while (pos + 64 <= text.size() &&
         none(stops(data + pos) | stops(data + pos + 16) | stops(data + pos + 32) |
              stops(data + pos + 48))) {
    pos += 64;
  }
  while (pos + 16 <= text.size() && none(stops(data + pos))) pos += 16;
  while (pos < text.size() && kPlain[static_cast<unsigned char>(data[pos])]) ++pos;
  return pos;
}

}  // namespace engine::json
