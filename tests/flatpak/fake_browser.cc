// SPDX-License-Identifier: MIT
// Plays a Chromium-family browser inside a Flatpak sandbox: reads the host's
// manifest from $XDG_CONFIG_HOME/chromium/NativeMessagingHosts, as the
// Chromium app does, starts the program it names with the caller's origin,
// sends one framed request and prints the reply's body.
//   fake_browser HOST ORIGIN REQUEST
// Exit status: 0 a reply came, 3 none came, 2 the manifest is unusable.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool readFull(int fd, char* buf, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, buf, n);
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The "path" of a manifest, as written by our own writer: "path": "VALUE".
std::string manifestPath(const std::string& text) {
  const size_t key = text.find("\"path\"");
  if (key == std::string::npos) return "";
  const size_t open = text.find('"', text.find(':', key));
  const size_t close = text.find('"', open + 1);
  if (open == std::string::npos || close == std::string::npos) return "";
  return text.substr(open + 1, close - open - 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fake_browser HOST ORIGIN REQUEST\n");
    return 2;
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string manifest = std::string(config ? config : "") +
                               "/chromium/NativeMessagingHosts/" + argv[1] + ".json";
  std::ifstream in(manifest);
  std::stringstream text;
  text << in.rdbuf();
  const std::string program = manifestPath(text.str());
  if (program.empty()) {
    std::fprintf(stderr, "fake_browser: no usable manifest at %s\n", manifest.c_str());
    return 2;
  }
  int toHost[2];
  int fromHost[2];
  if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0) return 2;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toHost[0], 0);
    ::dup2(fromHost[1], 1);
    ::close(toHost[1]);
    ::close(fromHost[0]);
    char* args[] = {const_cast<char*>(program.c_str()), argv[2], nullptr};
    ::execv(program.c_str(), args);
    std::perror("fake_browser: exec");
    ::_exit(127);
  }
  ::close(toHost[0]);
  ::close(fromHost[1]);
  ::signal(SIGPIPE, SIG_IGN);
  ::alarm(30);  // a host that never answers ends the test, not the machine
  const std::string body = argv[3];
  const uint32_t length = static_cast<uint32_t>(body.size());
  std::string frame(reinterpret_cast<const char*>(&length), 4);
  frame += body;
  const bool sent = ::write(toHost[1], frame.data(), frame.size()) ==
                    static_cast<ssize_t>(frame.size());
  uint32_t replyLength = 0;
  std::string reply;
  bool got = sent && readFull(fromHost[0], reinterpret_cast<char*>(&replyLength), 4);
  if (got && replyLength <= (1u << 20)) {
    reply.resize(replyLength);
    got = readFull(fromHost[0], reply.data(), replyLength);
  }
  ::close(toHost[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got) {
    std::fprintf(stderr, "fake_browser: no reply from %s\n", program.c_str());
    return 3;
  }
  std::fwrite(reply.data(), 1, reply.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
