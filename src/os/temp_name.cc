// SPDX-License-Identifier: MIT
#include "os/temp_name.h"

namespace engine::os {
namespace {

constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kEnding = ".partial";

bool isLetter(char c) { return kLetters.find(c) != std::string_view::npos; }

}  // namespace

std::string temporaryName(std::string_view base, std::string_view random) {
  std::string name = ".";
  name += base;
  name += '.';
  for (size_t i = 0; i < kTemporaryRandomBytes; ++i) {
    const unsigned char c = i < random.size() ? static_cast<unsigned char>(random[i]) : 0;
    name += kLetters[c % kLetters.size()];
  }
  name += kEnding;
  return name;
}

bool isTemporaryName(std::string_view name, std::string_view base) {
  const size_t size = 1 + base.size() + 1 + kTemporaryRandomBytes + kEnding.size();
  if (name.size() != size || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[1 + base.size()] != '.' || name.substr(size - kEnding.size()) != kEnding) {
    return false;
  }
  for (char c : name.substr(2 + base.size(), kTemporaryRandomBytes)) {
    if (!isLetter(c)) return false;
  }
  return true;
}

}  // namespace engine::os
