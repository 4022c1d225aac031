// SPDX-License-Identifier: MIT
// wipeStack against the stack itself, read through /proc/self/mem: what
// decoding a request leaves below the caller's frame, and how deep it goes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "request.h"
#include "wipe.h"

namespace engine {
namespace {

// Read below the caller's frame: twice the wiped area.
constexpr size_t kLook = 2 * kStackWipeBytes;

// Where the caller's frame ends, roughly: the frame of this call.
[[gnu::noinline]] uintptr_t frameBelowCaller() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// The kLook bytes below top, read through the kernel (not through a pointer,
// which would reach outside any object), page by page; a page that cannot be
// read (never mapped) stays zero.
std::string stackBelow(uintptr_t top) {
  std::string bytes(kLook, '\0');
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return bytes;
  const uintptr_t from = top - kLook;
  for (size_t off = 0; off < kLook; off += 4096) {
    if (::pread(mem, bytes.data() + off, 4096, static_cast<off_t>(from + off)) < 0) continue;
  }
  ::close(mem);
  return bytes;
}

// Fills the stack below the caller with a pattern.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void paintStack() {
  uint64_t area[kLook / sizeof(uint64_t)];
  volatile uint64_t* p = area;
  for (size_t i = 0; i < sizeof area / sizeof area[0]; ++i) p[i] = 0x5a5a5a5a5a5a5a5aull;
  asm volatile("" : : "r"(area) : "memory");
}

// Leaves the secret on the stack for certain, as a copy in a dead frame,
// deeper than the frames that read the stack afterwards reach.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void plant(const std::string& secret) {
  char copy[8192];
  volatile char* p = copy;
  for (size_t i = 0; i < secret.size() && i < sizeof copy; ++i) p[i] = secret[i];
  asm volatile("" : : "r"(copy) : "memory");
}

// Decodes a request that carries the secret in each way the request step
// meets one: plain, \u-escaped and in the quoted body form.
[[gnu::noinline]] void decodeRequests(const std::string& secret) {
  std::string escaped;
  for (unsigned char c : secret) {
    static const char kHex[] = "0123456789abcdef";
    escaped += "\\u00";
    escaped += kHex[c >> 4];
    escaped += kHex[c & 15];
  }
  const std::string bodies[] = {
      R"({"cmd":"GenerateSSH","fileName":"id","Algorithm":"ed25519","bits":"0","passphrase":")" +
          secret + R"("})",
      R"({"cmd":"ExportExternalKey","directory":"/k","key":")" + escaped + R"("})",
      R"("{\"cmd\":\"GenerateSSH\",\"passphrase\":\")" + secret + R"(\"}")",
  };
  for (const std::string& body : bodies) {
    Command command;
    bool isLookup = false;
    EXPECT_TRUE(decodeCommand(body, &command, &isLookup).ok()) << body;
    wipe(&command.key);
    wipe(&command.passphrase);
  }
}

TEST(WipeStackTest, LeavesNoCopyBelowTheCaller) {
  const std::string secret = "Sh0rt-Pw-15byte";
  const uintptr_t top = frameBelowCaller();
  plant(secret);
  ASSERT_NE(stackBelow(top).find(secret), std::string::npos) << "the fixture plants nothing";
  decodeRequests(secret);
  wipeStack();
  const std::string after = stackBelow(top);
  EXPECT_EQ(after.find(secret), std::string::npos);
}

// Decoding reaches far less deep than the area wipeStack covers, whatever
// the build: else a copy below the wiped area would outlive it.
TEST(WipeStackTest, CoversTheDepthDecodingReaches) {
  const uintptr_t top = frameBelowCaller();
  paintStack();
  decodeRequests(std::string(200, 'p'));
  const std::string after = stackBelow(top);
  // The lowest byte no longer painted is the deepest decoding reached.
  size_t lowest = 0;
  while (lowest < after.size() && after[lowest] == '\x5a') ++lowest;
  ASSERT_GT(lowest, 0u) << "the painted area was not reached";
  const size_t depth = kLook - lowest;
  EXPECT_LT(depth, kStackWipeBytes / 2) << "decoding used " << depth << " bytes of stack";
}

}  // namespace
}  // namespace engine
