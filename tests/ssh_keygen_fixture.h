// SPDX-License-Identifier: MIT
// What the tests of "GenerateSSH" share: the request and its replies, the
// engine with a stand-in ssh-keygen first on PATH (GenerateSshTest), and the
// system's OpenSSH ssh-keygen (RealSshKeygenTest).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_runner.h"
#include "fakes/fake_bin.h"
#include "reply.h"

namespace engine::test {

namespace fs = std::filesystem;

inline constexpr char kFailed[] = "Failed to generate SSH key.";
inline constexpr char kExists[] = "Private key file already exists, skipping creation.";
// JSON-escaped in the request below. (The request decoder treats an escaped
// quote specially, so none is used here.)
inline constexpr char kPassphrase[] = "pa$$ 'word' caf\xc3\xa9 $(id) -N";
inline constexpr char kPassphraseJson[] = R"(pa$$ 'word' caf\u00e9 $(id) -N)";

struct KeyRequest {
  std::string fileName = "id_test";
  std::string algorithm = "ed25519";
  std::string bits = "256";
  std::string passphraseJson = kPassphraseJson;
};

inline std::string requestBody(const KeyRequest& k) {
  return R"({"cmd":"GenerateSSH","fileName":")" + k.fileName + R"(","Algorithm":")" + k.algorithm +
         R"(","bits":")" + k.bits + R"(","passphrase":")" + k.passphraseJson + R"("})";
}

inline std::string replyOf(const std::string& value) { return toJson(Response{value}); }

// The engine's path as the system reports it, which the askpass setting names.
inline std::string enginePath() { return fs::canonical(ENGINE_PATH).string(); }

class GenerateSshTest : public ::testing::Test {
 protected:
  GenerateSshTest() : home_(dir_.path() + "/home") {
    fs::create_directories(home_ + "/.ssh");
    bin_.install("ssh-keygen", "ssh-keygen");
  }

  RunResult run(const KeyRequest& k,
                const std::map<std::string, std::optional<std::string>>& env = {},
                std::vector<std::string> args = {"-v"}) {
    RunOptions o;
    o.args = std::move(args);
    o.stdinBytes = frame(requestBody(k));
    o.env = {{"PATH", bin_.pathVar()},       {"HOME", home_},
             {"FAKE_RECORD", bin_.record()}, {"DISPLAY", std::nullopt},
             {"SSH_ASKPASS", std::nullopt},  {"SSH_ASKPASS_REQUIRE", std::nullopt}};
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

}  // namespace engine::test
