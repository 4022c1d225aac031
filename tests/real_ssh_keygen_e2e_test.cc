// SPDX-License-Identifier: MIT
// "GenerateSSH" with the system's OpenSSH ssh-keygen asking the engine for
// the passphrase: the key it makes, the passphrases it would cut short, and
// the passphrase gone from the engine's memory before the reply.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "askpass.h"
#include "ssh_keygen_fixture.h"

namespace engine::test {
namespace {

TEST_F(RealSshKeygenTest, KeyOpensWithThePassphraseOnly) {
  ASSERT_EQ(::access("/usr/bin/ssh-keygen", X_OK), 0) << "openssh-client is not installed";
  struct Case {
    std::string algorithm, bits, header;
  };
  const Case kCases[] = {
      {"ed25519", "0", "ssh-ed25519 "},
      {"rsa", "2048", "ssh-rsa "},
      {"ecdsa", "256", "ecdsa-sha2-nistp256 "},
  };
  for (const Case& c : kCases) {
    const std::string name = "id_" + c.algorithm;
    const std::string key = home_ + "/.ssh/" + name;
    RunOptions o;
    o.stdinBytes = frame(requestBody({name, c.algorithm, c.bits}));
    o.env = {{"HOME", home_},
             {"PATH", "/usr/bin:/bin"},
             {"DISPLAY", std::nullopt},
             {"SSH_ASKPASS", "/bin/false"}};
    RunResult r = runEngine(o);
    ASSERT_EQ(unframe(r.out), replyOf("Success" + name + "->" + home_ + "/.ssh")) << r.err;
    EXPECT_EQ(r.err, "");

    RunResult opened = keygen({"-y", "-P", kPassphrase, "-f", key});
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    EXPECT_EQ(opened.out.rfind(c.header, 0), 0u) << opened.out;
    std::optional<std::string> pub = readFile(key + ".pub");
    ASSERT_TRUE(pub);
    EXPECT_EQ(pub->rfind(opened.out.substr(0, opened.out.size() - 1), 0), 0u);

    for (const std::string wrong : {"", "pa$$"}) {
      RunResult refused = keygen({"-y", "-P", wrong, "-f", key});
      EXPECT_NE(refused.exitCode, 0) << c.algorithm << " opened with '" << wrong << "'";
    }
  }
}

// ssh-keygen reads at most 1023 bytes of a passphrase from its askpass
// program: a longer one is refused before it runs, instead of a key that
// opens with the first 1023 bytes only.
TEST_F(RealSshKeygenTest, PassphraseSshKeygenWouldCutShort) {
  ASSERT_EQ(::access("/usr/bin/ssh-keygen", X_OK), 0) << "openssh-client is not installed";
  for (size_t size : {size_t{1023}, size_t{1024}}) {
    const std::string passphrase(size, 'p');
    const std::string name = "id_" + std::to_string(size);
    const std::string key = home_ + "/.ssh/" + name;
    RunOptions o;
    o.args = {"-v"};
    o.stdinBytes = frame(requestBody({name, "ed25519", "0", passphrase}));
    o.env = {{"HOME", home_},
             {"PATH", "/usr/bin:/bin"},
             {"DISPLAY", std::nullopt},
             {"SSH_ASKPASS", std::nullopt}};
    RunResult r = runEngine(o);
    EXPECT_EQ(r.err.find(passphrase), std::string::npos);
    if (size == 1023) {
      ASSERT_EQ(unframe(r.out), replyOf("Success" + name + "->" + home_ + "/.ssh")) << r.err;
      EXPECT_EQ(keygen({"-y", "-P", passphrase, "-f", key}).exitCode, 0);
      EXPECT_NE(keygen({"-y", "-P", passphrase.substr(0, 1022), "-f", key}).exitCode, 0);
    } else {
      EXPECT_EQ(unframe(r.out), replyOf(kFailed));
      EXPECT_NE(plainLog(r.err).find("DBG Failed to generate SSH key: the passphrase is longer "
                                     "than ssh-keygen reads (1023 bytes)\n"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(fs::exists(key));
    }
  }
}

// The readable and writable memory of a live process (heap, stack, data),
// read through /proc as root may read any process's memory.
std::string writableMemoryOf(pid_t pid) {
  std::string all;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) return all;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    std::string chunk(to - from, '\0');
    const ssize_t n = ::pread(mem, chunk.data(), chunk.size(), static_cast<off_t>(from));
    if (n > 0) all.append(chunk, 0, static_cast<size_t>(n));
  }
  ::close(mem);
  return all;
}

std::string hexOf(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Every character as a \u escape.
std::string escapedJson(const std::string& text) {
  std::string out;
  char buf[8];
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out += buf;
  }
  return out;
}

// What the engine held while it was blocked on writing its reply.
struct BlockedEngine {
  bool blocked = false;  // seen sleeping in its reply write
  std::string memory;    // its writable memory at that moment
  std::string reply;     // what it wrote once the pipe was drained
  int status = 0;
};

// Runs the engine on body with its standard output a full pipe, so its first
// write waits for a reader; once it sleeps there (and ready, when given,
// exists) its memory is read, after every wipe and before it exits.
BlockedEngine memoryWhileReplying(const std::string& body, const std::string& home,
                                  const std::string& ready) {
  BlockedEngine result;
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return result;
  // The request fits in the pipe at once (the kernel grows it on demand).
  ::fcntl(in[1], F_SETPIPE_SZ, static_cast<int>(std::min<size_t>(body.size() + 4096, 1 << 20)));
  std::thread feeder([&] {
    for (size_t off = 0; off < body.size();) {
      const ssize_t n = ::write(in[1], body.data() + off, body.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::close(in[1]);
  });
  // Fill the reply pipe, so the engine's first write waits for a reader.
  ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  ::fcntl(out[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  size_t filled = 0;
  for (ssize_t n; (n = ::write(out[1], filler.data(), filler.size())) > 0;) {
    filled += static_cast<size_t>(n);
  }
  ::fcntl(out[1], F_SETFL, 0);

  const std::string engine = enginePath();
  const std::string homeVar = "HOME=" + home;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(in[1]);
    char* const argv[] = {const_cast<char*>(engine.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>(homeVar.c_str()),
                          const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    ::execve(engine.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);

  const std::string wchanPath = "/proc/" + std::to_string(pid) + "/wchan";
  for (int i = 0; i < 600 && !result.blocked; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string wchan = readFile(wchanPath).value_or("");
    result.blocked =
        (ready.empty() || fs::exists(ready)) && wchan.find("pipe_write") != std::string::npos;
  }
  if (result.blocked) result.memory = writableMemoryOf(pid);

  // Let it finish: drain the pipe and collect the reply.
  std::string rest;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    rest.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, &result.status, 0);
  feeder.join();
  if (rest.size() >= filled) result.reply = rest.substr(filled);
  return result;
}

// Once ssh-keygen has ended, the passphrase is overwritten wherever the
// engine held it: the request in each of its forms, every string the
// decoding moved it through (a short one lives inside the string object), an
// earlier value of a field given twice, the askpass setting and its
// hexadecimal form. The engine is caught blocked on writing its reply.
TEST_F(RealSshKeygenTest, PassphraseIsWipedBeforeTheReply) {
  ASSERT_EQ(::access("/usr/bin/ssh-keygen", X_OK), 0) << "openssh-client is not installed";
  NEEDS_ROOT();  // reading another process's memory
  if (underValgrind()) GTEST_SKIP() << "the engine must be the process that is read";
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps terabytes of memory mapped";
  const std::string kLong = "wipe-me-0123456789-passphrase-marker";
  const std::string kShort = "Sh0rt-Pw-15byte";  // 15 bytes: kept inside the string object
  const std::string kShortToo = "2nd-short-pw-14";
  const std::string kPad(size_t{200} * 1024, 'p');  // makes the body outgrow its first buffer

  struct Case {
    std::string what;
    std::string body;                  // without the frame
    std::vector<std::string> secrets;  // none may stay, nor its hexadecimal form
    bool makesKey = true;              // GenerateSSH: the reply follows a new key
  };
  const auto keyRequest = [](const std::string& name, const std::string& passphraseMembers) {
    return R"({"cmd":"GenerateSSH","fileName":")" + name +
           R"(","Algorithm":"ed25519","bits":"0",)" + passphraseMembers + "}";
  };
  const auto member = [](const std::string& json) { return R"("passphrase":")" + json + "\""; };
  std::string quoted = keyRequest("id_quoted", member(kShort));
  for (size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2) {
    quoted.insert(at, "\\");
  }
  const Case kCases[] = {
      {"long, plain", keyRequest("id_long", member(kLong)), {kLong}},
      {"short, plain", keyRequest("id_short", member(kShort)), {kShort}},
      {"long, \\u-escaped", keyRequest("id_long_esc", member(escapedJson(kLong))), {kLong}},
      {"short, \\u-escaped", keyRequest("id_short_esc", member(escapedJson(kShort))), {kShort}},
      {"short, in the quoted body form", "\"" + quoted + "\"", {kShort}},
      {"short, body over 64 KiB",
       keyRequest("id_big", member(kShort) + R"(,"pad":")" + kPad + "\""),
       {kShort}},
      {"given twice, long then short",
       keyRequest("id_twice", member(kLong) + "," + member(kShort)),
       {kLong, kShort}},
      {"given twice, both short",
       keyRequest("id_twice_short", member(kShortToo) + "," + member(kShort)),
       {kShortToo, kShort}},
      {"passed along with another command",
       R"({"cmd":"GetPaths","fileName":"f","Algorithm":"a","bits":"1",)" + member(kShort) + "}",
       {kShort},
       false},
  };
  // Each request twice: first it makes the key, then it finds the key there
  // and replies at once, with less work done between decoding and reply.
  for (const Case& c : kCases) {
    const size_t nameAt = c.body.find("id_");
    const std::string name =
        c.makesKey ? c.body.substr(nameAt, c.body.find_first_of("\\\"", nameAt) - nameAt) : "";
    const std::string key = home_ + "/.ssh/" + name;
    for (bool again : {false, true}) {
      SCOPED_TRACE(c.what + (again ? ", key already there" : ""));
      if (again && !c.makesKey) continue;
      BlockedEngine e =
          memoryWhileReplying(frame(c.body), home_, c.makesKey && !again ? key + ".pub" : "");
      if (!e.blocked) GTEST_SKIP() << "the engine was not seen waiting on its reply (no wchan?)";
      EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0);
      if (again) {
        EXPECT_EQ(unframe(e.reply), replyOf(kExists));
      } else if (c.makesKey) {
        EXPECT_EQ(unframe(e.reply), replyOf("Success" + name + "->" + home_ + "/.ssh"));
        EXPECT_EQ(keygen({"-y", "-P", c.secrets.back(), "-f", key}).exitCode, 0);
      } else {
        EXPECT_TRUE(unframe(e.reply).has_value());
      }
      ASSERT_FALSE(e.memory.empty());
      for (const std::string& secret : c.secrets) {
        EXPECT_EQ(e.memory.find(secret), std::string::npos) << secret << " is still in memory";
        EXPECT_EQ(e.memory.find(hexOf(secret)), std::string::npos)
            << "the hexadecimal form of " << secret << " is still in memory";
      }
    }
  }
}

}  // namespace
}  // namespace engine::test
