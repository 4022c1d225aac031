// SPDX-License-Identifier: MIT
// "GenerateSSH" run through the real engine: with a stand-in ssh-keygen first
// on PATH, and with the system's OpenSSH ssh-keygen.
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
#include "engine_runner.h"
#include "fakes/fake_bin.h"
#include "reply.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

constexpr char kFailed[] = "Failed to generate SSH key.";
constexpr char kExists[] = "Private key file already exists, skipping creation.";
// JSON-escaped in the request below. (The request decoder treats an escaped
// quote specially, so none is used here.)
constexpr char kPassphrase[] = "pa$$ 'word' caf\xc3\xa9 $(id) -N";
constexpr char kPassphraseJson[] = R"(pa$$ 'word' caf\u00e9 $(id) -N)";

struct KeyRequest {
  std::string fileName = "id_test";
  std::string algorithm = "ed25519";
  std::string bits = "256";
  std::string passphraseJson = kPassphraseJson;
};

std::string requestBody(const KeyRequest& k) {
  return R"({"cmd":"GenerateSSH","fileName":")" + k.fileName + R"(","Algorithm":")" +
         k.algorithm + R"(","bits":")" + k.bits + R"(","passphrase":")" + k.passphraseJson +
         R"("})";
}

std::string replyOf(const std::string& value) { return toJson(Response{value}); }

// The engine's path as the system reports it, which the askpass setting names.
std::string enginePath() { return fs::canonical(ENGINE_PATH).string(); }

class GenerateSshTest : public ::testing::Test {
 protected:
  GenerateSshTest() : home_(dir_.path() + "/home") {
    fs::create_directories(home_ + "/.ssh");
    bin_.install("ssh-keygen", "ssh-keygen");
  }

  RunResult run(const KeyRequest& k, const std::map<std::string, std::optional<std::string>>& env = {},
                std::vector<std::string> args = {"-v"}) {
    RunOptions o;
    o.args = std::move(args);
    o.stdinBytes = frame(requestBody(k));
    o.env = {{"PATH", bin_.pathVar()},
             {"HOME", home_},
             {"FAKE_RECORD", bin_.record()},
             {"DISPLAY", std::nullopt},
             {"SSH_ASKPASS", std::nullopt},
             {"SSH_ASKPASS_REQUIRE", std::nullopt}};
    for (const auto& [key, v] : env) o.env[key] = v;
    return runEngine(o);
  }

  std::string sshDir() const { return home_ + "/.ssh"; }

  // A private key written by the real ssh-keygen, for the stand-in to copy.
  std::string realKey(const std::string& name, const std::string& passphrase) {
    std::string path = dir_.path() + "/" + name;
    RunOptions o;
    o.program = "/usr/bin/ssh-keygen";
    o.args = {"-q", "-t", "ed25519", "-N", passphrase, "-f", path};
    RunResult r = runEngine(o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }

  TempDir dir_;
  std::string home_;
  FakeBin bin_;
};

TEST_F(GenerateSshTest, ArgumentsAndAskpass) {
  struct Case {
    std::string algorithm, bits;
    std::vector<std::string> args;  // after the program name; KEY stands for the key path
  };
  const Case kCases[] = {
      {"rsa", "4096", {"-t", "rsa", "-b", "4096", "-f", "KEY"}},
      {"ecdsa", "not a number", {"-t", "ecdsa", "-b", "not a number", "-f", "KEY"}},
      {"ed25519", "1234", {"-t", "ed25519", "-f", "KEY"}},
  };
  for (const Case& c : kCases) {
    const std::string name = "id_" + c.algorithm;
    RunResult r = run({name, c.algorithm, c.bits});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(unframe(r.out), replyOf("Success" + name + "->" + sshDir()));

    std::vector<std::string> want = c.args;
    for (std::string& a : want) {
      if (a == "KEY") a = sshDir() + "/" + name;
    }
    EXPECT_EQ(bin_.args(), want) << c.algorithm;

    // ssh-keygen asks twice; both answers are the passphrase.
    EXPECT_EQ(bin_.recorded("answer1"), std::string(kPassphrase) + "\n");
    EXPECT_EQ(bin_.recorded("answer2"), std::string(kPassphrase) + "\n");
    EXPECT_EQ(bin_.recorded("status1"), "0\n");
    EXPECT_EQ(bin_.recorded("status2"), "0\n");

    std::map<std::string, std::string> env = bin_.env();
    EXPECT_EQ(env["SSH_ASKPASS"], enginePath());
    EXPECT_EQ(env["SSH_ASKPASS_REQUIRE"], "force");
    EXPECT_EQ(env["DISPLAY"], ":0");
    EXPECT_EQ(env["HOME"], home_);
    EXPECT_EQ(env.count(std::string(askpass::kVariable)), 1u);

    // The passphrase shows nowhere but in the askpass answers: not in the
    // arguments, the readable environment, the reply or the log.
    for (const std::string& text : {*bin_.recorded("args"), *bin_.recorded("env"), r.out, r.err}) {
      EXPECT_EQ(text.find("pa$$"), std::string::npos);
      EXPECT_EQ(text.find("caf\xc3\xa9"), std::string::npos);
    }
  }
}

TEST_F(GenerateSshTest, KeepsTheUsersDisplayAndReplacesAskpass) {
  RunResult r = run({}, {{"DISPLAY", ":5"}, {"SSH_ASKPASS", "/bin/false"},
                         {"SSH_ASKPASS_REQUIRE", "never"}});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_test->" + sshDir()));
  std::map<std::string, std::string> env = bin_.env();
  EXPECT_EQ(env["DISPLAY"], ":5");
  EXPECT_EQ(env["SSH_ASKPASS"], enginePath());
  EXPECT_EQ(env["SSH_ASKPASS_REQUIRE"], "force");
}

TEST_F(GenerateSshTest, ChildFailures) {
  FakeBin garbage;
  garbage.put("ssh-keygen", "\x7f\x01 not a program\n", 0755);
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string why;
  };
  const Case kCases[] = {
      {{{"FAKE_EXIT", "1"}}, "exit status 1"},
      {{{"FAKE_EXIT", "255"}}, "exit status 255"},
      {{{"FAKE_SIGNAL", "KILL"}}, "signal: killed"},
      {{{"FAKE_SIGNAL", "TERM"}}, "signal: terminated"},
      {{{"PATH", "/nonexistent"}}, "exec: \"ssh-keygen\": executable file not found in $PATH"},
      {{{"PATH", ""}}, "exec: \"ssh-keygen\": executable file not found in $PATH"},
      {{{"PATH", std::nullopt}}, "exec: \"ssh-keygen\": executable file not found in $PATH"},
      {{{"PATH", garbage.pathVar()}}, "exec format error"},
  };
  for (const Case& c : kCases) {
    // valgrind reports a failed exec as exit status 127.
    if (underValgrind() && c.why == "exec format error") continue;
    RunResult r = run({}, c.env);
    EXPECT_EQ(r.exitCode, 0) << c.why;
    EXPECT_EQ(unframe(r.out), replyOf(kFailed)) << c.why;
    EXPECT_NE(plainLog(r.err).find("DBG Failed to generate SSH key: " + c.why + "\n"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(GenerateSshTest, FileNamesOutsideTheFolderAreRefused) {
  for (const std::string name : {"a/b", "../config", "sub/key", "/", ".", ".."}) {
    RunResult r = run({name});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(unframe(r.out), replyOf(kFailed)) << name;
    EXPECT_EQ(plainLog(r.err).find("Failed"), std::string::npos) << r.err;  // nothing logged
    EXPECT_FALSE(bin_.args()) << name;
  }
  EXPECT_TRUE(fs::is_empty(sshDir()));
}

TEST_F(GenerateSshTest, NameWithDotsIsAFileName) {
  RunResult r = run({"...", "ed25519"});
  EXPECT_EQ(unframe(r.out), replyOf("Success...->" + sshDir()));
  ASSERT_TRUE(bin_.args());
  EXPECT_EQ(bin_.args()->back(), sshDir() + "/...");
}

TEST_F(GenerateSshTest, ExistingKeyPathIsLeftAlone) {
  dir_.write("home/.ssh/id_file", "old key");
  fs::create_directory(sshDir() + "/id_folder");
  fs::create_symlink(sshDir() + "/id_file", sshDir() + "/id_link");
  // The key type is looked at only after the path was found free.
  for (const std::string name : {"id_file", "id_folder", "id_link"}) {
    for (const std::string algorithm : {"ed25519", "RSA"}) {
      RunResult r = run({name, algorithm});
      EXPECT_EQ(unframe(r.out), replyOf(kExists)) << name;
      EXPECT_NE(plainLog(r.err).find(std::string("DBG ") + kExists + "\n"), std::string::npos);
      EXPECT_FALSE(bin_.args()) << name;
    }
  }
  EXPECT_EQ(readFile(sshDir() + "/id_file"), "old key");
}

TEST_F(GenerateSshTest, UnsupportedAlgorithm) {
  for (const std::string algorithm : {"RSA", "Ed25519", "dsa", "rsa1"}) {
    RunResult r = run({"id_x", algorithm});
    EXPECT_EQ(unframe(r.out), replyOf("Unsupported algorithm:" + algorithm));
    EXPECT_NE(plainLog(r.err).find("DBG Unsupported algorithm: " + algorithm + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(bin_.args());
  }
}

TEST_F(GenerateSshTest, KeyPathThatCannotBeChecked) {
  fs::remove(sshDir());
  dir_.write("home/.ssh", "a file, not a folder");
  RunResult r = run({"id_x"});
  EXPECT_EQ(unframe(r.out), replyOf("Failed to check if private key file exists:id_x"));
  EXPECT_NE(plainLog(r.err).find("DBG Failed to check if private key file exists: stat " +
                                 sshDir() + "/id_x: not a directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(bin_.args());
}

TEST_F(GenerateSshTest, MissingSshFolderStillRunsTheProgram) {
  fs::remove(sshDir());
  RunResult r = run({"id_x"});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_x->" + sshDir()));
  EXPECT_TRUE(bin_.args());
}

// With all four texts empty the request still reaches the handler.
TEST_F(GenerateSshTest, EmptyFileName) {
  RunResult r = run({"", "", "", ""});
  EXPECT_EQ(unframe(r.out), replyOf(kExists));  // the key path is the SSH folder itself
  fs::remove(sshDir());
  r = run({"", "", "", ""});
  EXPECT_EQ(unframe(r.out), replyOf("Unsupported algorithm:"));
  EXPECT_FALSE(bin_.args());
}

TEST_F(GenerateSshTest, EmptyOrUnsetHome) {
  if (::access("/.ssh", F_OK) == 0) GTEST_SKIP() << "/.ssh exists on this machine";
  for (const std::optional<std::string>& home : {std::optional<std::string>(""),
                                                 std::optional<std::string>()}) {
    // The stand-in writes nothing; only the arguments are looked at.
    RunResult r = run({"id_x"}, {{"HOME", home}});
    EXPECT_EQ(unframe(r.out), replyOf("Successid_x->/.ssh"));
    ASSERT_TRUE(bin_.args());
    EXPECT_EQ(bin_.args()->back(), "/.ssh/id_x");
  }
}

TEST_F(GenerateSshTest, PassphraseWithALineBreakIsRefused) {
  for (const std::string p : {R"(one\ntwo)", R"(one\r)", R"(a\u0000b)"}) {
    RunResult r = run({"id_x", "ed25519", "256", p});
    EXPECT_EQ(unframe(r.out), replyOf(kFailed)) << p;
    EXPECT_FALSE(bin_.args()) << p;
  }
}

// OpenSSH stores the key unprotected when the askpass answer fails; such a
// key is removed and the request fails.
TEST_F(GenerateSshTest, UnprotectedKeyIsRemoved) {
  const std::string plain = realKey("plain", "");
  RunResult r = run({"id_x"}, {{"FAKE_KEY", plain}});
  EXPECT_EQ(unframe(r.out), replyOf(kFailed));
  EXPECT_NE(plainLog(r.err).find("DBG Failed to generate SSH key: "), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(sshDir() + "/id_x")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(sshDir() + "/id_x.pub")));

  const std::string locked = realKey("locked", "other words");
  r = run({"id_y"}, {{"FAKE_KEY", locked}});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_y->" + sshDir()));
  EXPECT_EQ(readFile(sshDir() + "/id_y"), readFile(locked));
}

// The engine answers as askpass program only when started with the variable
// it sets for ssh-keygen, and only to a single prompt argument.
TEST(AskpassStepTest, AnswersOnlyAsAskpass) {
  const std::string value = askpass::encode(std::string(askpass::kTokenBytes, 'T'), "s3cret");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> value;
    std::string out;
    int exitCode;
  };
  const Case kCases[] = {
      {{"Enter passphrase: "}, value, "s3cret\n", 0},
      {{"Enter same passphrase again: "}, value, "s3cret\n", 0},
      {{}, value, "", 1},
      {{"prompt", "more"}, value, "", 1},
      {{"-V"}, "s3cret", "", 1},  // not the engine's form: nothing
      {{"prompt"}, "", "", 1},
  };
  for (const Case& c : kCases) {
    RunOptions o;
    o.args = c.args;
    o.stdinBytes = frame(R"({"cmd":"GetPaths"})");  // never read in this role
    o.env = {{std::string(askpass::kVariable), c.value}};
    RunResult r = runEngine(o);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

// The system's OpenSSH ssh-keygen, asking the engine for the passphrase.
class RealSshKeygenTest : public ::testing::Test {
 protected:
  RealSshKeygenTest() : home_(dir_.path() + "/home") { fs::create_directories(home_ + "/.ssh"); }

  static RunResult keygen(std::vector<std::string> args) {
    RunOptions o;
    o.program = "/usr/bin/ssh-keygen";
    o.args = std::move(args);
    o.env = {{"SSH_ASKPASS", std::nullopt}, {"DISPLAY", std::nullopt}};
    return runEngine(o);
  }

  TempDir dir_;
  std::string home_;
};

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
    o.env = {{"HOME", home_}, {"PATH", "/usr/bin:/bin"}, {"DISPLAY", std::nullopt},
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

// Anything at the key path or at its ".pub" path, a symbolic link included
// (dangling or not), counts as an existing key: nothing is run, and no link
// is written through.
TEST_F(GenerateSshTest, LinksAndPublicKeysCountAsExisting) {
  struct Case {
    std::string name;
    std::function<void(const std::string& key)> setUp;
  };
  const std::string target = dir_.path() + "/target";
  const Case kCases[] = {
      {"pub_only", [](const std::string& k) { std::ofstream(k + ".pub") << "ssh-ed25519 AAAA"; }},
      {"dangling", [&](const std::string& k) { fs::create_symlink(target, k); }},
      {"dangling_pub", [&](const std::string& k) { fs::create_symlink(target, k + ".pub"); }},
      {"to_file", [&](const std::string& k) {
         std::ofstream{target + "2"};
         fs::create_symlink(target + "2", k);
       }},
  };
  for (const Case& c : kCases) {
    const std::string key = sshDir() + "/" + c.name;
    c.setUp(key);
    fs::remove(bin_.record() + "/args");
    RunResult r = run({c.name});
    EXPECT_EQ(unframe(r.out), replyOf(kExists)) << c.name;
    EXPECT_NE(plainLog(r.err).find("DBG " + std::string(kExists) + "\n"), std::string::npos);
    EXPECT_FALSE(bin_.args()) << c.name;
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(readFile(target + "2"), "");
}

// Two engines asked for the same name at once run one after the other: one
// key is made, and the second engine finds it.
TEST_F(GenerateSshTest, SameNameAtOnceMakesOneKey) {
  bin_.put("ssh-keygen",
           "#!/bin/sh\n"
           "while [ $# -gt 1 ]; do [ \"$1\" = -f ] && key=$2; shift; done\n"
           "sleep 0.3\n"
           "echo \"$$\" >\"$key\"; echo pub >\"$key.pub\"\n",
           0755);
  for (int round = 0; round < 3; ++round) {
    const std::string name = "id_same" + std::to_string(round);
    RunResult a, b;
    std::thread first([&] { a = run({name, "ed25519", "0", "pw"}); });
    b = run({name, "ed25519", "0", "pw"});
    first.join();
    const std::string success = replyOf("Success" + name + "->" + sshDir());
    std::vector<std::optional<std::string>> replies = {unframe(a.out), unframe(b.out)};
    std::sort(replies.begin(), replies.end());
    std::vector<std::optional<std::string>> want = {replyOf(kExists), success};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(replies, want) << round;
  }
}

// ssh-keygen's standard error is the null device, like its other streams.
TEST_F(GenerateSshTest, StandardErrorIsTheNullDevice) {
  bin_.put("ssh-keygen",
           "#!/bin/sh\n"
           "err=$(readlink /proc/$$/fd/2); out=$(readlink /proc/$$/fd/1)\n"
           "echo \"$err\" >\"$FAKE_RECORD/stderr\"; echo \"$out\" >\"$FAKE_RECORD/stdout\"\n",
           0755);
  RunResult r = run({"id_streams"});
  EXPECT_EQ(unframe(r.out), replyOf("Successid_streams->" + sshDir()));
  EXPECT_EQ(bin_.recorded("stderr"), "/dev/null\n");
  EXPECT_EQ(bin_.recorded("stdout"), "/dev/null\n");
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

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
    result.blocked = (ready.empty() || fs::exists(ready)) &&
                     wchan.find("pipe_write") != std::string::npos;
  }
  if (result.blocked) result.memory = writableMemoryOf(pid);

  // Let it finish: drain the pipe and collect the reply.
  std::string rest;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) rest.append(buf, static_cast<size_t>(n));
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
  const std::string kPad(size_t{200} * 1024, 'p');       // makes the body outgrow its first buffer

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
       keyRequest("id_big", member(kShort) + R"(,"pad":")" + kPad + "\""), {kShort}},
      {"given twice, long then short",
       keyRequest("id_twice", member(kLong) + "," + member(kShort)), {kLong, kShort}},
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
