// SPDX-License-Identifier: MIT
#include "askpass.h"

#include <unistd.h>

#include <cstdlib>

#include "os/fs.h"

namespace engine::askpass {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Appends the hex form of bytes; the room is made first, so no partial copy
// of a secret is left behind in a buffer given up while growing.
void appendHex(std::string* out, std::string_view bytes) {
  out->reserve(out->size() + bytes.size() * 2);
  for (unsigned char c : bytes) {
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 0xf]);
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool fromHex(std::string_view hex, std::string* out) {
  out->clear();
  if (hex.size() % 2 != 0) return false;
  reserveWiping(out, hex.size() / 2);  // grown in place, no copy left behind
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

bool named(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
         entry[name.size()] == '=';
}

}  // namespace

std::string encode(std::string_view token, std::string_view answer) {
  std::string out;
  out.reserve(token.size() * 2 + 1 + answer.size() * 2);
  appendHex(&out, token);
  out.push_back(':');
  appendHex(&out, answer);
  return out;
}

bool decode(std::string_view value, std::string* answer) {
  answer->clear();
  size_t colon = value.find(':');
  std::string token;
  if (colon == std::string_view::npos || !fromHex(value.substr(0, colon), &token) ||
      token.size() != kTokenBytes || !fromHex(value.substr(colon + 1), answer)) {
    wipe(answer);
    answer->clear();
    return false;
  }
  return true;
}

bool answerFits(std::string_view answer) {
  return answer.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& base,
                                          std::string_view askpassProgram,
                                          std::string_view value) {
  std::vector<std::string> env;
  bool hasDisplay = false;
  for (const std::string& entry : base) {
    if (named(entry, "SSH_ASKPASS") || named(entry, "SSH_ASKPASS_REQUIRE") ||
        named(entry, kVariable)) {
      continue;
    }
    if (named(entry, "DISPLAY")) hasDisplay = true;
    env.push_back(entry);
  }
  env.push_back("SSH_ASKPASS=" + std::string(askpassProgram));
  env.push_back("SSH_ASKPASS_REQUIRE=force");
  // Built in place: a temporary copy of the value would be released unwiped.
  std::string entry;
  entry.reserve(kVariable.size() + 1 + value.size());
  entry.append(kVariable).append("=").append(value);
  env.push_back(std::move(entry));
  if (!hasDisplay) env.push_back("DISPLAY=:0");
  return env;
}

int answer(int argCount, std::string_view value, std::string* out) {
  out->clear();
  std::string secret;
  if (argCount != 1 || !decode(value, &secret)) return 1;
  out->reserve(secret.size() + 1);
  out->append(secret);
  out->push_back('\n');
  wipe(&secret);
  return 0;
}

std::optional<int> serveIfAsked(int argc) {
  // kVariable views a literal, so its text ends in a zero byte (and asking
  // costs no copy: this runs at the start of every request).
  const char* value = std::getenv(kVariable.data());
  if (value == nullptr) return std::nullopt;
  std::string out;
  int status = answer(argc - 1, value, &out);
  // Decoding the hexadecimal form has returned: its copies on the stack go
  // before the answer is written.
  wipeStack();
  if (status == 0 && !os::writeAll(STDOUT_FILENO, out).ok()) status = 1;
  wipe(&out);
  return status;
}

}  // namespace engine::askpass
