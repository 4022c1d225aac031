// SPDX-License-Identifier: MIT
#include "ctl/extension_id.h"

namespace engine::ctl {
namespace {

constexpr std::string_view kChromePrefix = "chrome-extension://";
constexpr size_t kChromeIdLength = 32;

// One character of an id for a message: itself when printable, else its
// byte value (an id pasted from elsewhere may carry an invisible one).
std::string shown(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b > 0x20 && b < 0x7f) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("byte 0x") + kHex[b >> 4] + kHex[b & 0xf];
}

std::string at(size_t index) { return " at character " + std::to_string(index + 1); }

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isFirefoxIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// {8-4-4-4-12 hexadecimal digits}, letters of either case.
bool isGuid(std::string_view s) {
  constexpr std::string_view kShape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (s.size() != kShape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] == 'x' ? !isHex(s[i]) : s[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

Status checkChromeId(std::string_view text, std::string* id) {
  std::string_view bare = text;
  if (text.substr(0, kChromePrefix.size()) == kChromePrefix) {
    bare = text.substr(kChromePrefix.size());
    if (bare.empty() || bare.back() != '/') {
      return Status::failure("an origin is chrome-extension://ID/, with a slash at the end");
    }
    bare.remove_suffix(1);
  }
  if (bare.empty()) return Status::failure("it is empty");
  if (bare.size() != kChromeIdLength) {
    return Status::failure("it has " + std::to_string(bare.size()) +
                           " characters; an id has 32, each a letter from a to p");
  }
  for (size_t i = 0; i < bare.size(); ++i) {
    const char c = bare[i];
    if (c >= 'a' && c <= 'p') continue;
    const bool capital = c >= 'A' && c <= 'P';
    return Status::failure("it holds " + shown(c) + at(i) + "; an id has only the " +
                           (capital ? "lower-case " : "") + "letters a to p");
  }
  *id = std::string(bare);
  return Status();
}

Status checkFirefoxId(std::string_view text) {
  if (text.empty()) return Status::failure("it is empty");
  if (text.front() == '{') {
    if (isGuid(text)) return Status();
    return Status::failure(
        "a GUID id is {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, each x a hexadecimal digit");
  }
  const size_t sign = text.find('@');
  if (sign == std::string_view::npos) {
    return Status::failure("it is neither of the form name@domain nor a {GUID}");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == sign || isFirefoxIdChar(text[i])) continue;
    return Status::failure("it holds " + shown(text[i]) + at(i) +
                           "; around its one '@' only letters, digits, '-', '.' and '_' may stand");
  }
  if (sign + 1 == text.size()) return Status::failure("nothing follows its '@'");
  return Status();
}

Status parseExtensionId(std::string_view text, ExtensionId* out) {
  std::string id;
  const Status chrome = checkChromeId(text, &id);
  if (chrome.ok()) {
    *out = {BrowserKind::kChrome, id};
    return Status();
  }
  const Status firefox = checkFirefoxId(text);
  if (firefox.ok()) {
    *out = {BrowserKind::kFirefox, std::string(text)};
    return Status();
  }
  // Name the form the text was meant to have where it shows.
  if (text.substr(0, kChromePrefix.size()) == kChromePrefix) {
    return Status::failure("not a Chrome extension id: " + chrome.text());
  }
  if (text.find('@') != std::string_view::npos || (!text.empty() && text.front() == '{')) {
    return Status::failure("not a Firefox extension id: " + firefox.text());
  }
  return Status::failure("neither a Chrome extension id (" + chrome.text() +
                         ") nor a Firefox one (" + firefox.text() + ")");
}

std::string chromeOrigin(std::string_view id) {
  return std::string(kChromePrefix) + std::string(id) + "/";
}

}  // namespace engine::ctl
