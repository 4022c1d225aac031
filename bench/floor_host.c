// SPDX-License-Identifier: MIT
// The least a native messaging host can do for one request: read the 4-byte
// length and the body, read one file (named on the command line instead of
// being found in the body), and write a reply frame that wraps the file's text
// in the same JSON layout the engine writes. No JSON is parsed and nothing is
// escaped (the benchmark's key file needs no escapes). Built statically so
// that start-up costs nothing beyond the exec itself.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int readFull(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n <= 0) return -1;
    got += (size_t)n;
  }
  return 0;
}

static int writeAll(int fd, const char* buf, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, buf, size);
    if (n <= 0) return -1;
    buf += n;
    size -= (size_t)n;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  unsigned char len[4];
  if (readFull(0, (char*)len, 4) != 0) return 1;
  uint32_t n = (uint32_t)len[0] | (uint32_t)len[1] << 8 | (uint32_t)len[2] << 16 | (uint32_t)len[3] << 24;
  char* body = malloc(n ? n : 1);
  if (body == NULL || readFull(0, body, n) != 0) return 1;

  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  static const char kHead[] = "{\n  \"value\": \"";
  static const char kTail[] = "\"\n}";
  size_t size = (size_t)st.st_size;
  size_t total = sizeof kHead - 1 + size + sizeof kTail - 1;
  char* reply = malloc(total);
  if (reply == NULL) return 1;
  memcpy(reply, kHead, sizeof kHead - 1);
  if (readFull(fd, reply + sizeof kHead - 1, size) != 0) return 1;
  close(fd);
  memcpy(reply + sizeof kHead - 1 + size, kTail, sizeof kTail - 1);

  unsigned char out[4] = {(unsigned char)total, (unsigned char)(total >> 8), (unsigned char)(total >> 16),
                          (unsigned char)(total >> 24)};
  if (writeAll(1, (const char*)out, 4) != 0 || writeAll(1, reply, total) != 0) return 1;
  return 0;
}
