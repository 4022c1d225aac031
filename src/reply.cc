// SPDX-License-Identifier: MIT
#include "reply.h"

#include <unistd.h>

#include <cstdint>

#include "json.h"
#include "logger.h"
#include "os/fs.h"

namespace engine {
namespace {

// 2^32 - 1: the largest body the 4-byte length can announce.
constexpr uint64_t kMaxBody = 0xFFFFFFFFu;

std::string lengthBytes(size_t n) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((n >> shift) & 0xff));  // little-endian on every host
  }
  return out;
}

// Writes the length and then the body, each with its own write, and reports
// which step failed through *step (3: length, 4: body).
Status writeBoth(const std::string& body, int* step) {
  *step = 3;
  if (Status s = os::writeAll(STDOUT_FILENO, lengthBytes(body.size())); !s.ok()) return s;
  *step = 4;
  return os::writeAll(STDOUT_FILENO, body);
}

void writeListFrame(const std::string& body) {
  if (Status s = checkReplySize(body.size()); !s.ok()) logger::fatal("", &s);
  int step = 0;
  if (Status s = writeBoth(body, &step); !s.ok()) {
    logger::fatal(step == 3 ? "Failed to write" : "", &s);
  }
}

}  // namespace

Status checkReplySize(uint64_t size) {
  if (size <= kMaxBody) return Status();
  return Status::failure("reply of " + std::to_string(size) +
                         " bytes does not fit the 32-bit length");
}

namespace {

// The JSON text of a Response holding value, encoded from the caller's text
// with room made up front: a large value is held twice (its text and the
// reply), never more.
std::string responseJson(std::string_view value) {
  json::Writer w;
  w.reserve(value.size() + 32);
  w.beginObject();
  w.key("value");
  w.string(value);
  w.endObject();
  return w.take();
}

}  // namespace

std::string toJson(const Response& r) { return responseJson(r.value); }

std::string toJson(const PathReply& r) {
  json::Writer w;
  w.beginObject();
  w.key("path");
  if (!r.path) {
    w.null();
  } else {
    w.beginArray();
    for (const std::string& p : *r.path) w.string(p);
    w.endArray();
  }
  w.endObject();
  return w.take();
}

std::string toJson(const ContentList& list) {
  json::Writer w;
  if (!list) {
    w.null();
    return w.take();
  }
  size_t size = 16;
  for (const Content& c : *list) size += c.url.size() + c.label.size() + c.credentials.size() + 64;
  w.reserve(size);
  w.beginArray();
  for (const Content& c : *list) {
    w.beginObject();
    w.key("url");
    w.string(c.url);
    w.key("label");
    w.string(c.label);
    w.key("credentials");
    w.string(c.credentials);
    w.endObject();
  }
  w.endArray();
  return w.take();
}

void appendFrame(std::string* dst, std::string_view body) {
  dst->append(lengthBytes(body.size()));
  dst->append(body);
}

void sendResponse(std::string_view text) {
  std::string body = responseJson(text);
  // A reply the length field cannot express is never written.
  if (Status s = checkReplySize(body.size()); !s.ok()) logger::fatal("", &s);
  int step = 0;
  if (Status s = writeBoth(body, &step); !s.ok()) {
    if (step == 3) {
      logger::debugf("Failed to write: %s", s.text().c_str());
      s = os::writeAll(STDOUT_FILENO, body);
      if (s.ok()) return;
    }
    logger::debugf("Failed to write to stdout: %s", s.text().c_str());
  }
}

void writeFrame(const PathReply& reply) { writeListFrame(toJson(reply)); }

void writeFrame(const ContentList& list) { writeListFrame(toJson(list)); }

bool takeFrame(std::string_view bytes, std::string_view* body, size_t* used) {
  if (bytes.size() < 4) return false;
  uint64_t n = 0;
  for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(bytes[k]);
  if (bytes.size() - 4 < n) return false;
  *body = bytes.substr(4, n);
  *used = 4 + n;
  return true;
}

}  // namespace engine
