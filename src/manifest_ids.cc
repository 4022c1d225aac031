// SPDX-License-Identifier: MIT
#include "manifest_ids.h"

#include <algorithm>

#include "json.h"

namespace engine {
namespace {

constexpr std::string_view kChromePrefix = "chrome-extension://";

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "chrome-extension://" + 32 letters a-p + "/": *id gets the letters.
bool chromeOriginId(std::string_view s, std::string* id) {
  if (s.size() != kChromePrefix.size() + 33 || s.substr(0, kChromePrefix.size()) != kChromePrefix ||
      s.back() != '/') {
    return false;
  }
  const std::string_view letters = s.substr(kChromePrefix.size(), 32);
  if (!std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'p'; })) {
    return false;
  }
  *id = std::string(letters);
  return true;
}

// name@domain (letters, digits, '-', '.', '_' around one '@') or a GUID in
// braces, as Firefox takes an extension id.
bool isFirefoxId(std::string_view s) {
  constexpr std::string_view kGuid = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (!s.empty() && s.front() == '{') {
    if (s.size() != kGuid.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (kGuid[i] == 'x' ? !isHex(s[i]) : s[i] != kGuid[i]) return false;
    }
    return true;
  }
  const size_t sign = s.find('@');
  if (sign == std::string_view::npos || sign + 1 == s.size() ||
      s.find('@', sign + 1) != std::string_view::npos) {
    return false;
  }
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '@';
  });
}

void addId(BrowserKind kind, std::string_view item, std::vector<std::string>* ids) {
  std::string id;
  if (kind == BrowserKind::kChrome) {
    if (!chromeOriginId(item, &id)) return;
  } else if (isFirefoxId(item)) {
    id = std::string(item);
  } else {
    return;
  }
  if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(std::move(id));
}

}  // namespace

std::vector<std::string> manifestIds(std::string_view text, BrowserKind kind) {
  std::vector<std::string> ids;
  std::vector<json::Member> members;
  if (json::decodeMembers(text, &members).ok()) {
    const std::string_view key =
        kind == BrowserKind::kChrome ? "allowed_origins" : "allowed_extensions";
    // A browser keeps the last of duplicate keys.
    const json::Member* list = nullptr;
    for (const json::Member& m : members) {
      if (m.key == key) list = &m;
    }
    if (list != nullptr && list->kind == json::Member::Kind::kArray) {
      for (const std::string& item : list->items) addId(kind, item, &ids);
      return ids;
    }
  }
  // Not a manifest that can be read: the quoted texts, taken as written (an
  // id holds no character that JSON escapes).
  size_t at = 0;
  while ((at = text.find('"', at)) != std::string_view::npos) {
    size_t end = at + 1;
    while (end < text.size() && text[end] != '"' && text[end] != '\n') {
      end += text[end] == '\\' ? 2 : 1;
    }
    if (end >= text.size()) break;
    if (text[end] == '"') {
      addId(kind, text.substr(at + 1, end - at - 1), &ids);
      at = end + 1;
    } else {
      at = end;
    }
  }
  return ids;
}

std::vector<std::string> droppedIds(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after) {
  std::vector<std::string> dropped;
  for (const std::string& id : before) {
    if (std::find(after.begin(), after.end(), id) == after.end()) dropped.push_back(id);
  }
  return dropped;
}

}  // namespace engine
