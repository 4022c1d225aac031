// SPDX-License-Identifier: MIT
#include "handlers/key_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine {
namespace {

TEST(KeyPathTest, Cases) {
  struct Case {
    std::string_view directory, store, read;
  };
  // Storing concatenates; reading joins and cleans.
  static constexpr Case kCases[] = {
      {"/k", "/k/ExternalKey.vqkf", "/k/ExternalKey.vqkf"},
      {"", "/ExternalKey.vqkf", "ExternalKey.vqkf"},
      {"/k/", "/k//ExternalKey.vqkf", "/k/ExternalKey.vqkf"},
      {"a/../b", "a/../b/ExternalKey.vqkf", "b/ExternalKey.vqkf"},
      {"./k/.", "./k/./ExternalKey.vqkf", "k/ExternalKey.vqkf"},
      {"/", "//ExternalKey.vqkf", "/ExternalKey.vqkf"},
      {"..", "../ExternalKey.vqkf", "../ExternalKey.vqkf"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(keyStorePath(c.directory, kExternalKeyFile), c.store) << c.directory;
    EXPECT_EQ(externalKeyReadPath(c.directory), c.read) << c.directory;
  }
  EXPECT_EQ(keyStorePath("/k", kExtensionKeyFile), "/k/ExtensionKey.vqkf");
}

class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-keys-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string content(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::string dir_;
};

TEST_F(KeyFileTest, StoresOnceAndNeverReplaces) {
  const std::string file = keyStorePath(dir_, kExternalKeyFile);
  Status err;
  EXPECT_EQ(storeKeyFile(file, "first", &err), StoreOutcome::kStored);
  EXPECT_EQ(storeKeyFile(file, "second", &err), StoreOutcome::kAlreadyExists);
  EXPECT_EQ(content("ExternalKey.vqkf"), "first");

  // An empty key gives an empty file.
  EXPECT_EQ(storeKeyFile(keyStorePath(dir_, kExtensionKeyFile), "", &err), StoreOutcome::kStored);
  EXPECT_TRUE(std::filesystem::is_regular_file(path("ExtensionKey.vqkf")));
  EXPECT_EQ(content("ExtensionKey.vqkf"), "");
}

TEST_F(KeyFileTest, StoreOutcomes) {
  std::filesystem::create_directory(path("taken"));
  std::filesystem::create_directory(path("taken/ExternalKey.vqkf"));
  std::ofstream(path("plain")) << "x";
  std::filesystem::create_directory(path("dangling"));
  std::filesystem::create_symlink(path("nowhere"), path("dangling/ExternalKey.vqkf"));
  struct Case {
    std::string directory;
    StoreOutcome want;
    int errnum;
  };
  const Case kCases[] = {
      {path("taken"), StoreOutcome::kAlreadyExists, 0},  // a folder in the way
      {path("missing"), StoreOutcome::kCreateFailed, ENOENT},
      {path("plain"), StoreOutcome::kCheckFailed, ENOTDIR},
      {path("dangling"), StoreOutcome::kCreateFailed, EEXIST},  // the link is not followed
      {path("a") + std::string("\0", 1), StoreOutcome::kCheckFailed, EINVAL},
  };
  for (const Case& c : kCases) {
    Status err;
    EXPECT_EQ(storeKeyFile(keyStorePath(c.directory, kExternalKeyFile), "k", &err), c.want)
        << c.directory;
    EXPECT_EQ(err.errnum(), c.errnum) << c.directory << ": " << err.text();
  }
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
  EXPECT_TRUE(std::filesystem::is_directory(path("taken/ExternalKey.vqkf")));
}

TEST_F(KeyFileTest, GetExternalKey) {
  std::filesystem::create_directories(path("b"));
  std::ofstream(path("b/ExternalKey.vqkf"), std::ios::binary) << "key\n";
  std::string got = "stale";
  // "a" need not exist: the path is cleaned before it is read.
  ASSERT_TRUE(getExternalKey(path("a/../b/"), &got).ok());
  EXPECT_EQ(got, "key\n");

  Status s = getExternalKey(path("a"), &got);
  EXPECT_TRUE(s.isNotFound());
  EXPECT_EQ(s.text(), "open " + path("a/ExternalKey.vqkf") + ": no such file or directory");
  EXPECT_EQ(got, "");

  std::filesystem::create_directories(path("c/ExternalKey.vqkf"));
  EXPECT_EQ(getExternalKey(path("c"), &got).errnum(), EISDIR);
}

}  // namespace
}  // namespace engine
