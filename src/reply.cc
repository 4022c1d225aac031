// SPDX-License-Identifier: MIT
#include "reply.h"

#include <unistd.h>

#include <cstdint>

#include "json.h"
#include "logger.h"
#include "os/fs.h"
#include "os/memory.h"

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

}  // namespace

Status checkReplySize(uint64_t size) {
  if (size <= kMaxBody) return Status();
  return Status::failure("reply of " + std::to_string(size) +
                         " bytes does not fit the 32-bit length");
}

namespace {

void emit(json::Writer* w, std::string_view value) {
  w->beginObject();
  w->key("value");
  w->string(value);
  w->endObject();
}

void emit(json::Writer* w, const PathReply& r) {
  w->beginObject();
  w->key("path");
  if (!r.path) {
    w->null();
  } else {
    w->beginArray();
    for (const std::string& p : *r.path) w->string(p);
    w->endArray();
  }
  w->endObject();
}

void emit(json::Writer* w, const Content& c) {
  w->beginObject();
  w->key("url");
  w->string(c.url);
  w->key("label");
  w->string(c.label);
  w->key("credentials");
  w->string(c.credentials);
  w->endObject();
}

void emit(json::Writer* w, const ContentList& list) {
  if (!list) {
    w->null();
    return;
  }
  w->beginArray();
  for (const Content& c : *list) emit(w, c);
  w->endArray();
}

// The reply text of value, its length counted first: a reply the length
// field cannot express is refused before a byte of it is built, and one that
// can is built in a buffer of exactly its size (the peak stays the reply).
template <typename T>
Status replyJson(const T& value, std::string* body) {
  json::Writer counter(true);
  emit(&counter, value);
  if (Status s = checkReplySize(counter.size()); !s.ok()) return s;
  json::Writer w;
  // A reply of tens of megabytes is written front to back once: large pages
  // spare most of its page faults.
  os::preferLargePages(w.reserve(counter.size()), counter.size());
  emit(&w, value);
  *body = w.take();
  return Status();
}

template <typename T>
std::string toJsonText(const T& value) {
  std::string body;
  (void)replyJson(value, &body);
  return body;
}

// A reply the browsers will drop is still sent (the extension may be served
// by another peer), but the user is told why it never arrives.
void warnIfTooLargeForBrowsers(size_t size) {
  if (size <= kBrowserMessageLimit) return;
  logger::logf(logger::Level::kWarn, nullptr,
               "Reply of %zu bytes exceeds the %llu-byte limit of the browsers, which will drop it",
               size, static_cast<unsigned long long>(kBrowserMessageLimit));
}

template <typename T>
void writeListFrame(const T& reply) {
  std::string body;
  if (Status s = replyJson(reply, &body); !s.ok()) logger::fatal("", &s);
  warnIfTooLargeForBrowsers(body.size());
  int step = 0;
  if (Status s = writeBoth(body, &step); !s.ok()) {
    logger::fatal(step == 3 ? "Failed to write" : "", &s);
  }
}

}  // namespace

ContentListSize::ContentListSize() { counter_.beginArray(); }

void ContentListSize::add(const Content& record) {
  emit(&counter_, record);
  empty_ = false;
}

uint64_t ContentListSize::size() const {
  // A list with records ends in a line feed and "]" at the outer level.
  return empty_ ? 4 : counter_.size() + 2;
}

std::string toJson(const Response& r) { return toJsonText(std::string_view(r.value)); }
std::string toJson(const PathReply& r) { return toJsonText(r); }
std::string toJson(const ContentList& list) { return toJsonText(list); }

void appendFrame(std::string* dst, std::string_view body) {
  dst->append(lengthBytes(body.size()));
  dst->append(body);
}

void sendResponse(std::string_view text) {
  std::string body;
  // A reply the length field cannot express is never built or written.
  if (Status s = replyJson(text, &body); !s.ok()) logger::fatal("", &s);
  warnIfTooLargeForBrowsers(body.size());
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

void writeFrame(const PathReply& reply) { writeListFrame(reply); }

void writeFrame(const ContentList& list) { writeListFrame(list); }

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
