// SPDX-License-Identifier: MIT
// GenerateSSH while another process holds the SSH folder's lock for good:
// the engine gives up at its deadline (two seconds in the engine these tests
// run) with a failure reply, instead of waiting with the browser for ever.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine_runner.h"
#include "fakes/fake_bin.h"
#include "reply.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

TEST(LockWaitTest, HolderThatNeverLetsGo) {
  TempDir dir;
  const std::string home = dir.path() + "/home";
  const std::string ssh = home + "/.ssh";
  fs::create_directories(ssh);
  FakeBin bin;
  bin.install("ssh-keygen", "ssh-keygen");
  const int held = ::open(ssh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  RunOptions o;
  o.args = {"-v"};
  o.stdinBytes = frame(R"({"cmd":"GenerateSSH","fileName":"id_locked","Algorithm":"ed25519",)"
                       R"("bits":"0","passphrase":"pw"})");
  o.env = {{"PATH", bin.pathVar()}, {"HOME", home}, {"FAKE_RECORD", bin.record()}};
  o.timeoutSeconds = 30;
  const auto start = std::chrono::steady_clock::now();
  RunResult r = runEngine(o);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(held);

  ASSERT_FALSE(r.timedOut) << "the engine still waited after 30 s";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(unframe(r.out), toJson(Response{"Failed to generate SSH key."}));
  EXPECT_NE(plainLog(r.err).find("DBG Failed to generate SSH key: the lock (flock) on " + ssh +
                                 " is still held by another process after 2 s\n"),
            std::string::npos)
      << r.err;
  EXPECT_GE(took, std::chrono::seconds(2)) << "it did not wait for the holder";
  EXPECT_FALSE(bin.args()) << "ssh-keygen ran without the lock";

  // Once the holder has let go, the same request goes through.
  r = runEngine(o);
  EXPECT_EQ(unframe(r.out), toJson(Response{"Successid_locked->" + ssh})) << r.err;
}

}  // namespace
}  // namespace engine::test
