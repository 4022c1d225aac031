// SPDX-License-Identifier: MIT
// PROVISIONAL: decoding and selection to be written.
#include "request.h"

#include <cstdint>
#include <cstring>

#include "json.h"
#include "os/fs.h"

namespace engine {

Status decodeCommand(std::string_view, Command*, bool* isLookup) {
  *isLookup = false;
  return Status::failure("not built");
}

Request selectRequest(const Command& c, std::string*) {
  Request r;
  r.cmd = c.cmd;
  return r;
}

Status readCommand(int fd, Request* request, std::string* urlOption) {
  char header[4];
  if (Status s = os::readFull(fd, header, sizeof header); !s.ok()) return s;
  uint32_t n;
  std::memcpy(&n, header, sizeof n);
  std::string body(n, '\0');
  if (Status s = os::readFull(fd, body.data(), n); !s.ok()) return s;
  Command c;
  bool lookup = false;
  if (Status s = decodeCommand(body, &c, &lookup); !s.ok()) return s;
  *request = selectRequest(c, urlOption);
  return Status();
}

}  // namespace engine
