// SPDX-License-Identifier: MIT
// The reply records and the two reply writers. Only these functions (and the
// handlers' send* steps through them) write to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "status.h"

namespace engine {

// The largest message from a host that Chromium and Firefox accept (1 MiB);
// they drop a larger one.
inline constexpr size_t kBrowserMessageLimit = size_t{1} << 20;

// The single-value reply.
struct Response {
  std::string value;  // "value"
};

// The folder-list reply.
struct PathReply {
  std::optional<std::vector<std::string>> path;  // "path" (null when absent)
};

// One credential record.
struct Content {
  std::string url;          // "url"
  std::string label;        // "label"
  std::string credentials;  // "credentials" (secret: never logged)
};
using ContentList = std::optional<std::vector<Content>>;  // null when absent

// The length of the list reply that holds the records added so far, counted
// record by record without building any of it: "null" (4 bytes) before the
// first one. It is what toJson of that list gives, byte for byte.
class ContentListSize {
 public:
  ContentListSize();
  void add(const Content& record);
  uint64_t size() const;

 private:
  json::Writer counter_{true};
  bool empty_ = true;
};

// The reply JSON texts (pure).
std::string toJson(const Response& r);
std::string toJson(const PathReply& r);
std::string toJson(const ContentList& list);

// Whether a body of this many bytes can be framed: 2^32 bytes or more do not
// fit the 4-byte length, and such a reply is never written (a fatal log event).
Status checkReplySize(uint64_t size);

// Appends the 4-byte little-endian length and the body.
void appendFrame(std::string* dst, std::string_view body);

// Reads one frame from the front of bytes (4-byte little-endian length, then
// the body): on success *body views the body and *used is the frame's size.
// False when bytes hold less than a whole frame.
bool takeFrame(std::string_view bytes, std::string_view* body, size_t* used);

// Writes a Response holding text. Failures are logged at debug level only.
void sendResponse(std::string_view text);

// Writes a list reply. Any failure is a fatal log event.
void writeFrame(const PathReply& reply);
void writeFrame(const ContentList& list);

}  // namespace engine
