// SPDX-License-Identifier: MIT
// "GenerateSSH": a new key pair in ~/.ssh through ssh-keygen.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "os/self.h"

namespace engine {

// Replies with the outcome of sshKeygenReply. The passphrase is wiped
// (askpass::wipe) once ssh-keygen has ended, before the reply is written.
void generateSSH(const os::ProcessFacts& facts, const std::string& fileName,
                 const std::string& algorithm, const std::string& bits,
                 std::string* passphrase);

// Creates the key pair HOME/.ssh/fileName with ssh-keygen unless something
// exists there, and returns the reply text. The passphrase reaches
// ssh-keygen through the askpass step (askpass.h), never through its
// arguments, and appears in no log line.
std::string sshKeygenReply(const os::ProcessFacts& facts, const std::string& fileName,
                           const std::string& algorithm, const std::string& bits,
                           const std::string& passphrase);

// How long GenerateSSH waits for the lock on the SSH folder that another
// engine holds while it makes a key; after that it replies "Failed to
// generate SSH key.". It is longer than the slowest key ssh-keygen accepts to
// make (RSA of 16384 bits) takes, with a margin, so an engine never gives up
// on another that is still at work. Defined alone in ssh_lock_wait.cc, so a
// test build of the engine can link a shorter one in its place.
std::chrono::milliseconds sshLockWait();

// ssh-keygen's arguments after its name for a key type ("rsa", "ecdsa",
// "ed25519", matched exactly); false for any other type (pure).
bool keygenArguments(const std::string& algorithm, const std::string& bits,
                     const std::string& keyPath, std::vector<std::string>* args);

enum class KeyCipher {
  kNotOpenSSH,   // not an OpenSSH private key file (or one we cannot read)
  kNone,         // an OpenSSH private key stored without encryption
  kEncrypted,    // an OpenSSH private key with a cipher
};

// What protects the private key file content (pure).
KeyCipher privateKeyCipher(std::string_view contents);

}  // namespace engine
