// SPDX-License-Identifier: MIT
#include "request.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "json.h"
#include "logger.h"
#include "os/fs.h"
#include "os/memory.h"
#include "wipe.h"

namespace engine {
namespace {

// The body is read in pieces of this size and the buffer grows only as bytes
// arrive, so an announced length that never comes costs no memory.
constexpr size_t kReadChunk = size_t{64} * 1024;

// Debug lines are built only when they are written: nothing is formatted
// below the minimum level. Concatenation keeps a zero byte inside a text.
bool debugOn() { return logger::enabled(logger::Level::kDebug); }

void debugFound(const std::string& text) {
  if (debugOn()) logger::debug("found " + text);
}

// The record as "{Cmd:... Type:... ...}", with the secrets always left empty.
std::string renderCommand(const Command& c) {
  std::string out = "{Cmd:" + c.cmd;
  out += " Type:" + c.type;
  out += " Url:" + c.url;
  out += " Directory:" + c.directory;
  out += " Key:";
  out += " FileName:" + c.fileName;
  out += " Algorithm:" + c.algorithm;
  out += " Bits:" + c.bits;
  out += " Passphrase:";
  out += "}";
  return out;
}

// Reads exactly size bytes into *out. The end of input before the first byte
// is Status::endOfInput(); after it, "unexpected EOF". missing names a short
// read that is neither (which the loop below never lets through).
Status readExactly(int fd, size_t size, std::string* out, const char* missing) {
  out->clear();
  // The first piece is read before anything is set aside for the announced
  // length, so a length with nothing after it costs nothing. Then the buffer
  // gets the whole length at once: it is never regrown (each regrowth would
  // copy what came so far and hold it twice), and what the system gives for
  // it is only used as the bytes arrive. A large body asks for large pages.
  while (out->size() < size) {
    const size_t have = out->size();
    const size_t chunk = std::min(size - have, kReadChunk);
    if (have == kReadChunk && out->capacity() < size) {
      // The first piece may hold a secret: the buffer it outgrows is wiped.
      reserveWiping(out, size);
      os::preferLargePages(out->data(), size);
    }
    // Each piece is zeroed just before the read that overwrites it, while it
    // is in the cache: a std::string grows no other way (without a copy).
    out->resize(have + chunk);
    Status s = os::readFull(fd, out->data() + have, chunk);
    if (s.isEndOfInput() && have > 0) return Status::failure("unexpected EOF");
    if (!s.ok()) return s;
  }
  if (out->size() != size) return Status::failure(missing);
  return Status();
}

// What a key or passphrase field holds before decoding: a lone byte 0xFF,
// which no decoded text can be (invalid UTF-8 is decoded as U+FFFD), so a
// field that still holds it was set by no member.
constexpr char kUnsetSecret = '\xff';
bool isUnset(const std::string& field) { return field.size() == 1 && field[0] == kUnsetSecret; }

// Decodes *body in place: the text surgery below only ever shortens it, so a
// large request (a long key) is never copied before the JSON reader runs, and
// the reader decodes the key over the body itself, which then becomes the
// key: the largest text of a request is held once. *heldSecret tells whether
// a member set the key or the passphrase, to any text, the empty one
// included: then the scanner's frames have held a secret.
Status decodeInPlace(std::string* body, Command* command, bool* isLookup, bool* heldSecret) {
  *isLookup = false;
  *heldSecret = false;
  std::string& text = *body;
  // Double quotes at either end go, any number of them; nothing else does.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == '"') ++begin;
  while (end > begin && text[end - 1] == '"') --end;
  text.erase(end);
  text.erase(0, begin);

  if (text == "Lookup") {
    logger::debug("found Lookup (plain)");
    *command = Command{};
    command->cmd = "Lookup";
    *isLookup = true;
    return Status();
  }

  // Undo the escaping of the JSON-string form: every \" becomes ", left to
  // right, matches not overlapping. No other escape is touched.
  // Nothing before the first backslash moves.
  if (size_t out = text.find('\\'); out != std::string::npos) {
    for (size_t i = out; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') ++i;
      text[out++] = text[i];
    }
    text.resize(out);
  }

  Command decoded;
  decoded.key.assign(1, kUnsetSecret);
  decoded.passphrase.assign(1, kUnsetSecret);
  const json::Field fields[] = {
      {"cmd", &decoded.cmd},           {"type", &decoded.type},
      {"url", &decoded.url},           {"directory", &decoded.directory},
      {"key", &decoded.key},           {"fileName", &decoded.fileName},
      {"Algorithm", &decoded.algorithm}, {"bits", &decoded.bits},
      {"passphrase", &decoded.passphrase},
  };
  size_t keyLength;
  if (Status s = json::decodeObjectInPlace(text, fields, &decoded.key, &keyLength); !s.ok()) {
    return s;
  }
  const bool keySet = keyLength != std::string::npos || !isUnset(decoded.key);
  const bool passphraseSet = !isUnset(decoded.passphrase);
  if (!keySet) decoded.key.clear();
  if (!passphraseSet) decoded.passphrase.clear();
  *heldSecret = keySet || passphraseSet;
  if (keyLength != std::string::npos) {
    // The rest of the body goes before the key takes it over.
    volatile char* rest = text.data() + keyLength;  // stores the compiler keeps
    for (size_t i = 0; i < text.size() - keyLength; ++i) rest[i] = 0;
    text.resize(keyLength);
    decoded.key = std::move(text);
  }
  *command = std::move(decoded);
  // A short secret is copied out of the string object, not handed over: its
  // bytes stay in decoded until they are wiped, on purpose after the move.
  // NOLINTBEGIN(bugprone-use-after-move)
  wipe(&decoded.key);
  wipe(&decoded.passphrase);
  // NOLINTEND(bugprone-use-after-move)
  return Status();
}

// A key of this size or more is handed on by a move. A shorter one may live
// inside the string object, where a move would leave its bytes behind for
// the wipe to miss: it is copied.
constexpr size_t kMoveKeyFrom = 64;

// The selection rules. With movedKey (the record's own key), rule 1 moves a
// long key on instead of copying it.
Request select(const Command& c, std::string* urlOption, std::string* movedKey) {
  Request r;
  r.cmd = c.cmd;
  if (!c.key.empty() && !c.directory.empty()) {  // rule 1
    debugFound(c.directory);
    r.directory = c.directory;
    if (movedKey != nullptr && c.key.size() >= kMoveKeyFrom) {
      r.key = std::move(*movedKey);
    } else {
      r.key = c.key;
    }
  } else if (!c.url.empty() && !c.directory.empty()) {  // rule 2
    debugFound(c.url);
    debugFound(c.directory);
    r.url = c.url;
    r.directory = c.directory;
  } else if (!c.cmd.empty() && !c.directory.empty()) {  // rule 3
    debugFound(c.cmd);
    debugFound(c.directory);
    r.directory = c.directory;
  } else if (!c.fileName.empty() && !c.algorithm.empty() && !c.bits.empty() &&
             !c.passphrase.empty()) {  // rule 4
    debugFound(c.fileName);
    debugFound(c.algorithm);
    debugFound(c.bits);
    r.fileName = c.fileName;
    r.algorithm = c.algorithm;
    r.bits = c.bits;
    r.passphrase = c.passphrase;
  } else {  // rule 5: the command name alone
    if (!c.type.empty()) {
      if (debugOn()) logger::debug("Set service type: " + c.type);
      *urlOption = c.type;
    }
    if (!c.cmd.empty()) {
      debugFound(c.cmd);
    } else if (debugOn()) {
      logger::debug("unknown command " + renderCommand(c));
    }
  }
  return r;
}

}  // namespace

Status decodeCommand(std::string_view body, Command* command, bool* isLookup) {
  std::string text(body);
  bool heldSecret = false;
  Status s = decodeInPlace(&text, command, isLookup, &heldSecret);
  wipe(&text);
  return s;
}

Request selectRequest(const Command& command, std::string* urlOption) {
  return select(command, urlOption, nullptr);
}

Status readCommand(int fd, Request* request, std::string* urlOption) {
  *request = Request{};
  std::string header;
  if (Status s = readExactly(fd, 4, &header, "missing count input"); !s.ok()) return s;
  // Requests carry the length in host byte order.
  uint32_t length;
  std::memcpy(&length, header.data(), sizeof length);
  logger::debugf("expect %u message bytes", length);

  std::string body;
  if (Status s = readExactly(fd, length, &body, "missing data input"); !s.ok()) return s;

  Command command;
  bool isLookup = false;
  bool heldSecret = false;
  Status decoded = decodeInPlace(&body, &command, &isLookup, &heldSecret);
  // The decoded texts are all that is needed now; a large body goes before
  // they are copied on, and the bytes of its secrets go with it.
  wipe(&body);
  std::string().swap(body);
  if (!decoded.ok()) return decoded;
  if (isLookup) {
    request->cmd = command.cmd;
    return Status();
  }
  Request selected = select(command, urlOption, &command.key);
  *request = std::move(selected);
  // The request holds its own copies now; a short secret moved out of
  // selected left its bytes there, which are wiped on purpose after the move.
  wipe(&command.key);
  wipe(&command.passphrase);
  // NOLINTBEGIN(bugprone-use-after-move)
  wipe(&selected.key);
  wipe(&selected.passphrase);
  // NOLINTEND(bugprone-use-after-move)
  // Decoding and selecting have returned: what their frames copied of a
  // secret goes before anything else runs. A request that set neither the
  // key nor the passphrase (the usual one) held none, and skips it.
  if (heldSecret) wipeStack();
  return Status();
}

}  // namespace engine
