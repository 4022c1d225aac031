// SPDX-License-Identifier: MIT
#include "manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace engine {
namespace {

const Files kFiles{"com.vaultquill.engine.nativemessage",
                   {"a@x.invalid", "b@x.invalid"},
                   {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "pppppppppppppppppppppppppppppppp",
                    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}};

TEST(ManifestJsonTest, MozillaBytes) {
  EXPECT_EQ(toJson(mozillaManifest(kFiles, "/opt/tool/engine")),
            "{\n"
            "  \"name\": \"com.vaultquill.engine.nativemessage\",\n"
            "  \"description\": \"Find HTTP Servers in the .local domain using Zeroconf\",\n"
            "  \"path\": \"/opt/tool/engine\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_extensions\": [\n"
            "    \"a@x.invalid\",\n"
            "    \"b@x.invalid\"\n"
            "  ]\n"
            "}");
}

TEST(ManifestJsonTest, ChromeOriginsKeepOrderAndRepeats) {
  EXPECT_EQ(toJson(chromeManifest(kFiles, "/opt/tool/engine")),
            "{\n"
            "  \"name\": \"com.vaultquill.engine.nativemessage\",\n"
            "  \"description\": \"Find HTTP Servers in the .local domain using Zeroconf\",\n"
            "  \"path\": \"/opt/tool/engine\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\",\n"
            "    \"chrome-extension://pppppppppppppppppppppppppppppppp/\",\n"
            "    \"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\"\n"
            "  ]\n"
            "}");
}

TEST(ManifestJsonTest, EmptyListsAndEscapedPath) {
  const Files empty{"h", {}, {}};
  // <, > and & are escaped as in replies; "/" is not; a bad byte becomes U+FFFD.
  const std::string path = "/a&b/<c>/\xff";
  EXPECT_EQ(toJson(mozillaManifest(empty, path)),
            "{\n"
            "  \"name\": \"h\",\n"
            "  \"description\": \"Find HTTP Servers in the .local domain using Zeroconf\",\n"
            "  \"path\": \"/a\\u0026b/\\u003cc\\u003e/\\ufffd\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_extensions\": []\n"
            "}");
  EXPECT_NE(toJson(chromeManifest(empty, path)).find("\"allowed_origins\": []\n}"),
            std::string::npos);
}

// The folders -i writes, in its order, and -u removes: the engine's own
// rows of each layout.
TEST(ManifestFoldersTest, BothLayouts) {
  struct Case {
    ManifestLayout layout;
    bool systemWide;
    std::vector<std::string> folders;  // Firefox, Chrome, Chromium
  };
  const Case kCases[] = {
      {ManifestLayout::kMacos, false,
       {"~/Library/Application Support/Mozilla/NativeMessagingHosts",
        "~/Library/Application Support/Google/Chrome/NativeMessagingHosts",
        "~/Library/Application Support/Chromium/NativeMessagingHosts"}},
      {ManifestLayout::kMacos, true,
       {"/Library/Application Support/Mozilla/NativeMessagingHosts",
        "/Library/Google/Chrome/NativeMessagingHosts",
        "/Library/Application Support/Chromium/NativeMessagingHosts"}},
      {ManifestLayout::kLinux, false,
       {"~/.mozilla/native-messaging-hosts", "~/.config/google-chrome/NativeMessagingHosts",
        "~/.config/chromium/NativeMessagingHosts"}},
      {ManifestLayout::kLinux, true,
       {"/usr/lib/mozilla/native-messaging-hosts", "/etc/opt/chrome/native-messaging-hosts",
        "/etc/chromium/native-messaging-hosts"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> folders;
    for (const BrowserRow* row : installOrder(c.layout)) {
      folders.push_back(engineFolder(*row, c.systemWide));
    }
    EXPECT_EQ(folders, c.folders);
  }
}

TEST(ExecutablePathTest, Cases) {
  struct Case {
    const char* exe;
    const char* cwd;
    const char* want;
  };
  static constexpr Case kCases[] = {
      {"/opt/tool/engine", "/elsewhere", "/opt/tool/engine"},
      {"./engine", "/opt/tool", "/opt/tool/engine"},         // "./" dropped
      {"bin/../engine", "/opt/tool", "/opt/tool/engine"},    // cleaned
      {"engine", "/opt/tool", "/opt/tool/engine"},
      {"//opt//tool/./engine/", "/x", "/opt/tool/engine"},   // slashes, ".", trailing "/"
      {"../engine", "/opt/tool", "/opt/engine"},
      {"./", "/opt/tool", "/opt/tool"},                      // too short to drop "./"
      {"engine", "/", "/engine"},
  };
  for (const Case& c : kCases) {
    os::ProcessFacts facts;
    facts.exePath = c.exe;
    facts.cwd = c.cwd;
    std::string got;
    ASSERT_TRUE(executablePathFor(facts, &got).ok()) << c.exe;
    EXPECT_EQ(got, c.want) << "exe: " << c.exe << " cwd: " << c.cwd;
  }
}

TEST(ExecutablePathTest, Failures) {
  os::ProcessFacts facts;
  facts.cwd = "/opt/tool";
  std::string got = "untouched";
  Status s = executablePathFor(facts, &got);
  EXPECT_EQ(s.text(), "cannot find executable path");
  EXPECT_EQ(got, "untouched");

  // A relative path needs the start-up working folder; its failure is passed on.
  facts.exePath = "./engine";
  facts.cwd = "";
  facts.cwdStatus = Status::fromErrno("getwd", ENOENT);
  s = executablePathFor(facts, &got);
  EXPECT_EQ(s.text(), "getwd: no such file or directory");
  // An absolute one does not.
  facts.exePath = "/opt/tool/engine";
  EXPECT_TRUE(executablePathFor(facts, &got).ok());
  EXPECT_EQ(got, "/opt/tool/engine");
}

TEST(ExpandHomeTest, Cases) {
  struct Case {
    const char* path;
    const char* home;
    const char* want;
  };
  static constexpr Case kCases[] = {
      {"~/.mozilla/x", "/home/u", "/home/u/.mozilla/x"},
      {"~/.mozilla/x", "", "~/.mozilla/x"},   // no HOME: "~" stays
      {"~x/y", "/home/u", "/home/ux/y"},       // only the first character counts
      {"~/a~/b", "/h", "/h/a~/b"},            // only the first "~"
      {"/etc/x", "/home/u", "/etc/x"},
      {"a/~/b", "/home/u", "a/~/b"},
      {"", "/home/u", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(expandHome(c.path, c.home), c.want) << c.path;
}

TEST(ManifestPathTest, JoinsAndCleans) {
  EXPECT_EQ(manifestPath("/a/b/", "h.x"), "/a/b/h.x.json");
  EXPECT_EQ(manifestPath("~/.mozilla/native-messaging-hosts", "h"),
            "~/.mozilla/native-messaging-hosts/h.json");
  EXPECT_EQ(manifestPath("/a/./c/../d", "h"), "/a/d/h.json");
}

// A temporary folder with a fixed umask, for writeManifest.
class WriteManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqe-manifest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string dir_;
  mode_t oldMask_ = 0;
};

TEST_F(WriteManifestTest, CreatesFoldersAndFile) {
  const Files files{"h.x", {}, {}};
  files.writeManifest("~/a/b/NativeMessagingHosts", "{}", dir_);
  const std::string folder = dir_ + "/a/b/NativeMessagingHosts";
  EXPECT_EQ(read(folder + "/h.x.json"), "{}");
  EXPECT_EQ(modeOf(folder + "/h.x.json"), 0644u);
  EXPECT_EQ(modeOf(folder), 0755u);
  EXPECT_EQ(modeOf(dir_ + "/a"), 0755u);
}

TEST_F(WriteManifestTest, RewritesAndKeepsMode) {
  const Files files{"h", {}, {}};
  const std::string file = dir_ + "/h.json";
  {
    std::ofstream f(file);
    f << "a much longer old content";
  }
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  files.writeManifest(dir_, "new", "");
  EXPECT_EQ(read(file), "new");
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(WriteManifestTest, FileInTheWayIsFatal) {
  const Files files{"h", {}, {}};
  std::ofstream(dir_ + "/blocker") << "x";
  EXPECT_EXIT(files.writeManifest(dir_ + "/blocker/NativeMessagingHosts", "{}", ""),
              ::testing::ExitedWithCode(1), "Failed to create manifest directory");
}

}  // namespace
}  // namespace engine
