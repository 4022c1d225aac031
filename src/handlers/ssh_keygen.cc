// SPDX-License-Identifier: MIT
#include "handlers/ssh_keygen.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "askpass.h"
#include "logger.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"
#include "os/random.h"
#include "wipe.h"
#include "os/scoped_fd.h"
#include "reply.h"

namespace engine {
namespace {

constexpr std::string_view kFailed = "Failed to generate SSH key.";
constexpr std::string_view kExists = "Private key file already exists, skipping creation.";

std::string failed(std::string_view why) {
  logger::debug("Failed to generate SSH key: " + std::string(why));
  return std::string(kFailed);
}

// ssh-keygen must start the engine by an absolute path: it runs SSH_ASKPASS
// from its own working folder and search path.
std::string askpassProgram(const os::ProcessFacts& facts) {
  if (facts.exePath.empty()) return "";
  if (os::isAbsolutePath(facts.exePath)) return facts.exePath;
  if (facts.cwd.empty()) return "";
  return os::joinPath(facts.cwd, facts.exePath);
}

// Runs ssh-keygen with the answer for its passphrase prompts in the
// environment built for it alone.
Status runKeygen(const os::ProcessFacts& facts, std::vector<std::string> args,
                 const std::string& passphrase) {
  const std::string program = askpassProgram(facts);
  if (program.empty()) return Status::failure("the engine's own path is unknown");
  std::string token;
  if (Status s = os::randomBytes(askpass::kTokenBytes, &token); !s.ok()) return s;
  std::string value = askpass::encode(token, passphrase);
  os::ChildProgram child;
  child.argv.push_back("ssh-keygen");
  for (std::string& a : args) child.argv.push_back(std::move(a));
  child.output = os::ChildOutput::kDiscard;
  child.errors = os::ChildErrors::kNull;
  child.env = askpass::childEnvironment(os::environment(), program, value);
  // The hexadecimal form was built in frames that have returned: nothing of
  // it stays on the stack while the child runs.
  wipeStack();
  os::ChildExit exit;
  Status s = os::runChild(child, &exit);
  askpass::wipe(&value);
  for (std::string& entry : *child.env) askpass::wipe(&entry);
  // What running the child left on the stack below this frame.
  wipeStack();
  return s;
}

// OpenSSH takes a failed askpass answer for an empty passphrase and stores
// the key unprotected; such a key must not stay behind as if it were the one
// asked for.
std::string removeUnprotectedKey(const std::string& keyPath) {
  std::string why = "ssh-keygen stored the private key without a passphrase; removed it";
  for (const std::string& p : {keyPath, keyPath + ".pub"}) {
    if (Status s = os::removePath(p); !s.ok() && !s.isNotFound()) why += " (" + s.text() + ")";
  }
  return failed(why);
}

uint32_t bigEndian32(std::string_view b) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(b[i]);
  return n;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64, skipping white space and stopping at "=". False on any
// other character.
bool decodeBase64(std::string_view text, std::string* out) {
  out->clear();
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') break;
    int v = base64Value(c);
    if (v < 0) return false;
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return true;
}

}  // namespace

void generateSSH(const os::ProcessFacts& facts, const std::string& fileName,
                 const std::string& algorithm, const std::string& bits,
                 std::string* passphrase) {
  const std::string reply = sshKeygenReply(facts, fileName, algorithm, bits, *passphrase);
  askpass::wipe(passphrase);
  // Whatever the checks and the child's start copied of the passphrase onto
  // the stack goes before the reply is written.
  wipeStack();
  sendResponse(reply);
}

std::string sshKeygenReply(const os::ProcessFacts& facts, const std::string& fileName,
                           const std::string& algorithm, const std::string& bits,
                           const std::string& passphrase) {
  // The key stays inside the SSH folder: no other folder, no "." or "..".
  if (!os::isPlainFileName(fileName)) {
    return std::string(kFailed);
  }
  // Plain concatenation, no cleaning: an empty HOME gives "/.ssh".
  const std::string sshDir = facts.home + "/.ssh";
  const std::string keyPath = sshDir + "/" + fileName;

  // Two engines asked for the same name run one after the other: the folder
  // stays locked from the check until the new key has been checked, so the
  // second one sees the first one's key. (No folder: nothing to lock, and
  // ssh-keygen fails on its own.) The wait has a deadline (sshLockWait), so
  // a holder that never lets go cannot hang the engine and the browser.
  int lockFd = -1;
  const Status locked = os::lockFolder(sshDir, sshLockWait(), &lockFd);
  const os::ScopedFd lock(lockFd);

  // A key file is never overwritten, whatever is at the path or at the
  // public key's path: a symbolic link counts, dangling or not, since
  // ssh-keygen would write through it.
  for (const std::string& path : {keyPath, keyPath + ".pub"}) {
    Status st = os::lstatPath(path);
    if (st.ok()) {
      logger::debug(kExists);
      return std::string(kExists);
    }
    if (!st.isNotFound()) {
      logger::debug("Failed to check if private key file exists: " + st.text());
      return "Failed to check if private key file exists:" + fileName;
    }
  }
  // The paths are free, but another engine could not be kept out.
  if (locked.errnum() == ETIMEDOUT) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sshLockWait()).count();
    return failed("the lock (flock) on " + sshDir + " is still held by another process after " +
                  std::to_string(seconds) + " s");
  }
  if (!locked.ok()) {
    logger::debug("Failed to check if private key file exists: " + locked.text());
    return "Failed to check if private key file exists:" + fileName;
  }

  std::vector<std::string> args;
  if (!keygenArguments(algorithm, bits, keyPath, &args)) {
    logger::debug("Unsupported algorithm: " + algorithm);
    return "Unsupported algorithm:" + algorithm;
  }
  if (!askpass::answerFits(passphrase)) {
    return failed("the passphrase holds a line break or a zero byte");
  }
  // ssh-keygen reads at most kMaxAnswerBytes of its askpass program's answer
  // and silently takes that part for the whole passphrase.
  if (passphrase.size() > askpass::kMaxAnswerBytes) {
    return failed("the passphrase is longer than ssh-keygen reads (" +
                  std::to_string(askpass::kMaxAnswerBytes) + " bytes)");
  }
  if (Status s = runKeygen(facts, std::move(args), passphrase); !s.ok()) return failed(s.text());

  if (!passphrase.empty()) {
    std::string contents;
    if (os::readWholeFile(keyPath, &contents).ok() &&
        privateKeyCipher(contents) == KeyCipher::kNone) {
      return removeUnprotectedKey(keyPath);
    }
  }
  return "Success" + fileName + "->" + sshDir;
}

bool keygenArguments(const std::string& algorithm, const std::string& bits,
                     const std::string& keyPath, std::vector<std::string>* args) {
  if (algorithm == "rsa" || algorithm == "ecdsa") {
    *args = {"-t", algorithm, "-b", bits, "-f", keyPath};
    return true;
  }
  if (algorithm == "ed25519") {
    *args = {"-t", algorithm, "-f", keyPath};  // the size is fixed for this type
    return true;
  }
  args->clear();
  return false;
}

KeyCipher privateKeyCipher(std::string_view contents) {
  static constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  static constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
  // The binary form: "openssh-key-v1", a zero byte, then the cipher name as a
  // string with a 32-bit big-endian length.
  static constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
  size_t begin = contents.find(kBegin);
  if (begin == std::string_view::npos) return KeyCipher::kNotOpenSSH;
  begin += kBegin.size();
  size_t end = contents.find(kEnd, begin);
  if (end == std::string_view::npos) return KeyCipher::kNotOpenSSH;
  std::string blob;
  if (!decodeBase64(contents.substr(begin, end - begin), &blob)) return KeyCipher::kNotOpenSSH;
  std::string_view b = blob;
  if (b.substr(0, kMagic.size()) != kMagic || b.size() < kMagic.size() + 4) {
    return KeyCipher::kNotOpenSSH;
  }
  b.remove_prefix(kMagic.size());
  uint32_t n = bigEndian32(b);
  b.remove_prefix(4);
  if (n > b.size()) return KeyCipher::kNotOpenSSH;
  return b.substr(0, n) == "none" ? KeyCipher::kNone : KeyCipher::kEncrypted;
}

}  // namespace engine
