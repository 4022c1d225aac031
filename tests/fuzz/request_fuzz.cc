// SPDX-License-Identifier: MIT
// Request bytes as they arrive on standard input, through everything that
// runs before a handler: the length, the body, decoding and the selection
// rules (with their debug lines, which the fuzz run sends to /dev/null).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "logger.h"
#include "request.h"
#include "utf8.h"

namespace {

bool validUtf8(const std::string& s) { return engine::utf8::sanitize(s) == s; }

// The texts a selection rule passes on, as a bit set in field order.
unsigned shape(const engine::Request& r) {
  const std::string* texts[] = {&r.url,      &r.directory, &r.key,       &r.fileName,
                                &r.algorithm, &r.bits,     &r.passphrase};
  unsigned bits = 0;
  for (unsigned i = 0; i < 7; ++i) {
    if (!texts[i]->empty()) bits |= 1u << i;
  }
  return bits;
}

constexpr unsigned kUrl = 1, kDir = 2, kKey = 4, kFile = 8, kAlg = 16, kBits = 32, kPass = 64;

int gInput = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Debug lines on, so their rendering of decoded texts runs too.
  engine::logger::NewConsole(engine::logger::Level::kDebug);
  gInput = ::memfd_create("request", 0);
  return gInput < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Standard input is a file here: a pipe would block on large inputs.
  if (::ftruncate(gInput, 0) != 0 || ::pwrite(gInput, data, size, 0) != static_cast<ssize_t>(size) ||
      ::lseek(gInput, 0, SEEK_SET) != 0) {
    std::abort();
  }
  engine::Request request;
  request.cmd = "sentinel";
  std::string urlOption = "_http._tcp";
  engine::Status s = engine::readCommand(gInput, &request, &urlOption);

  // Nothing after the announced body is ever read.
  const off_t consumed = ::lseek(gInput, 0, SEEK_CUR);
  if (size >= 4) {
    uint32_t length;
    std::memcpy(&length, data, sizeof length);
    FUZZ_CHECK(static_cast<uint64_t>(consumed) <= 4 + static_cast<uint64_t>(length));
  } else {
    FUZZ_CHECK(!s.ok());
  }

  if (!s.ok()) {
    // A failure passes nothing on, and says why (end of input aside).
    FUZZ_CHECK(request.cmd.empty() && shape(request) == 0);
    FUZZ_CHECK(s.isEndOfInput() || !s.text().empty());
    return 0;
  }
  // Every text passed on is valid UTF-8: invalid bytes became U+FFFD.
  for (const std::string* t : {&request.cmd, &request.url, &request.directory, &request.key,
                               &request.fileName, &request.algorithm, &request.bits,
                               &request.passphrase, &urlOption}) {
    FUZZ_CHECK(validUtf8(*t));
  }
  // Exactly one selection rule decided what is passed on.
  const unsigned got = shape(request);
  FUZZ_CHECK(got == (kDir | kKey) || got == (kUrl | kDir) || got == kDir ||
             got == (kFile | kAlg | kBits | kPass) || got == 0);
  return 0;
}
