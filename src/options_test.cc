// SPDX-License-Identifier: MIT
#include "options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "build_info.h"

namespace engine {
namespace {

// Exercises the command-line parser in-process and compares its three results: the returned
// status, the filled Options and the diagnostic text. The table-driven tests go through parse(),
// which supplies the program name "prog" and starts from defaultOptions(), so a row lists just the
// arguments and what they change. The expected usage text below is matched byte for byte, tabs
// included, both alone and after an error message. The last tests call the parser, ArrayID and
// defaultOptions() directly.
constexpr char kUsage[] =
    "Usage of prog:\n"
    "  -V\tPrint program version\n"
    "  -c value\n"
    "    \tSetup Chrome allowed_origins (with -i)\n"
    "  -i\tInstall Mozilla/Chrome manifests (sudo for system wide)\n"
    "  -m value\n"
    "    \tSetup Mozilla allowed_extensions (with -i)\n"
    "  -r\tUse human readable i/o size\n"
    "  -u\tUninstall Mozilla/Chrome manifests (sudo for system wide)\n"
    "  -url string\n"
    "    \tHostname to resolve (default \"_http._tcp\")\n"
    "  -v\tVerbose mode, display more messages\n";

struct Parsed {
  // Empty when the program should carry on; 0 after a help request, 2 after wrong arguments.
  std::optional<int> status;
  Options options;
  std::string diag;
};

// Takes args by value because the parser wants mutable char pointers, which here point into these
// strings and are valid until the function returns.
Parsed parse(std::vector<std::string> args) {
  // The program name has to go in before any pointer is taken: inserting shifts or reallocates the
  // strings, which would leave earlier pointers stale.
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p{std::nullopt, defaultOptions(), ""};
  p.status = parseOptions(argv, &p.options, &p.diag);
  return p;
}

// Ids given on the command line, after the built-in ones.
std::vector<std::string> added(const ArrayID& list, size_t builtIn) {
  // Needs a list of at least builtIn entries, since a shorter one would put the start iterator
  // past the end.
  return std::vector<std::string>(list.items().begin() + static_cast<long>(builtIn),
                                  list.items().end());
}

TEST(UsageTextTest, ExactText) { EXPECT_EQ(usageText("prog"), kUsage); }

TEST(ParseOptionsTest, WrongArgumentsExitTwoWithMessageAndUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A double dash is reported as a single one, so "--verbose" gives "-verbose", and "-x=1" is
  // named without its value. In the quoted value for -r, the quote, backslash and newline are
  // escaped and the lone byte 0xff is spelled out, while the valid UTF-8 pair c3 a9 stays as it
  // is.
  const Case kCases[] = {
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-i", "-x"}, "flag provided but not defined: -x"},
      {{"-x=1"}, "flag provided but not defined: -x"},
      {{"--verbose"}, "flag provided but not defined: -verbose"},
      {{"-i=yes"}, "invalid boolean value \"yes\" for -i: parse error"},
      {{"-v="}, "invalid boolean value \"\" for -v: parse error"},
      {{"--V=on"}, "invalid boolean value \"on\" for -V: parse error"},
      {{"-r=a\"b\\\n\xff\xc3\xa9"},
       "invalid boolean value \"a\\\"b\\\\\\n\\xff\xc3\xa9\" for -r: parse error"},
      {{"-url"}, "flag needs an argument: -url"},
      {{"-v", "--c"}, "flag needs an argument: -c"},
      {{"-m"}, "flag needs an argument: -m"},
      {{"-x", "-h"}, "flag provided but not defined: -x"},  // the first wrong one wins
      {{"-v", "-url=1", "-bad", "chrome-extension://x/"}, "flag provided but not defined: -bad"},
  };
  for (const Case& c : kCases) {
    Parsed p = parse(c.args);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(p.status) << c.message;
    EXPECT_EQ(*p.status, 2) << c.message;
    EXPECT_EQ(p.diag, c.message + "\n" + kUsage);
  }
}

TEST(ParseOptionsTest, HelpExitsZeroWithUsageOnly) {
  // A value attached to the help flag is ignored, as in "-help=x". Help also ends parsing on the
  // spot: the undefined "-x" after "--help" is never reported, whereas "-x" before "-h" exits with
  // 2.
  const std::vector<std::vector<std::string>> kCases = {
      {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"-help=x"}, {"-h="}, {"-V", "-h"}, {"-i", "--help", "-x"},
  };
  for (const auto& args : kCases) {
    Parsed p = parse(args);
    ASSERT_TRUE(p.status) << args[0];
    EXPECT_EQ(*p.status, 0);
    EXPECT_EQ(p.diag, kUsage);
  }
}

TEST(ParseOptionsTest, ValuesAndWhereParsingStops) {
  // The defaults equal those of defaultOptions(), so an empty Want asserts that nothing changed.
  // Designated initializers must follow the order of these fields.
  struct Want {
    bool install = false, uninstall = false, flagVersion = false, verbose = false,
         readable = false;
    std::string url = "_http._tcp";
    // Only the ids added by the arguments, without the built-in ones.
    std::vector<std::string> chr = {}, moz = {};
  };
  struct Case {
    std::vector<std::string> args;
    Want want;
  };
  // A boolean takes a value only after "=", but a string flag swallows the next argument whatever
  // it looks like: "-c", "--", "-m", "-i" adds "--" and "-i" and installs nothing. The last
  // boolean or url wins, while -c and -m append.
  const Case kCases[] = {
      {{}, {}},
      {{"chrome-extension://abc/", "-v"}, {}},  // a browser's argument ends parsing
      {{"/path/manifest.json", "ext@id", "-i"}, {}},
      {{"-"}, {}},
      {{"-", "-v"}, {}},
      {{"--", "-v"}, {}},
      {{"-v", "--", "-i"}, {.verbose = true}},
      {{"-i", "-u", "-V", "-v", "-r"},
       {.install = true, .uninstall = true, .flagVersion = true, .verbose = true, .readable = true}},
      {{"--v"}, {.verbose = true}},
      {{"-v=false"}, {}},
      {{"-v=true", "-v=0"}, {}},
      {{"-v", "false", "-i"}, {.verbose = true}},  // "false" is not taken and ends parsing
      {{"-i=1", "-u=t", "-V=T", "-v=TRUE", "-r=True"},
       {.install = true, .uninstall = true, .flagVersion = true, .verbose = true, .readable = true}},
      {{"-i=true", "-i=F"}, {}},
      {{"-i=FALSE", "-u=f", "-V=0"}, {}},
      {{"-url", "-v"}, {.url = "-v"}},
      {{"--url=x=y"}, {.url = "x=y"}},
      {{"--url", "a", "-url="}, {.url = ""}},
      {{"-c", "a", "-c", "b"}, {.chr = {"a", "b"}}},
      {{"-c", "a,b"}, {.chr = {"a,b"}}},
      {{"-c="}, {.chr = {""}}},
      {{"-c", "--", "-m", "-i"}, {.chr = {"--"}, .moz = {"-i"}}},
      {{"--m=x@y", "-c", "", "-m", "x@y"}, {.chr = {""}, .moz = {"x@y", "x@y"}}},
  };
  const size_t chrBuiltIn = std::size(build_info::kChrAllow);
  const size_t mozBuiltIn = std::size(build_info::kMozAllow);
  for (const Case& c : kCases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    Parsed p = parse(c.args);
    // Leftover arguments are no error: the status stays empty even when parsing stopped early.
    EXPECT_FALSE(p.status) << label;
    EXPECT_EQ(p.diag, "") << label;
    EXPECT_EQ(p.options.install, c.want.install) << label;
    EXPECT_EQ(p.options.uninstall, c.want.uninstall) << label;
    EXPECT_EQ(p.options.flagVersion, c.want.flagVersion) << label;
    EXPECT_EQ(p.options.verbose, c.want.verbose) << label;
    EXPECT_EQ(p.options.readable, c.want.readable) << label;
    EXPECT_EQ(p.options.url, c.want.url) << label;
    EXPECT_EQ(added(p.options.chrAllow, chrBuiltIn), c.want.chr) << label;
    EXPECT_EQ(added(p.options.mozAllow, mozBuiltIn), c.want.moz) << label;
  }
}

TEST(ParseOptionsTest, UsageNamesTheProgramAsInvoked) {
  std::string argv0 = "./bin/vaultquill-engine", bad = "-x";
  char* argv[] = {argv0.data(), bad.data()};
  Options o = defaultOptions();
  std::string diag;
  EXPECT_EQ(parseOptions(argv, &o, &diag), 2);
  // The inner find locates the end of the first line and the outer one the end of the second. Here
  // the newlines sit at 33 and 67, so 68 characters are compared and the rest of the usage is left
  // out.
  EXPECT_EQ(diag.substr(0, diag.find('\n', diag.find('\n') + 1) + 1),
            "flag provided but not defined: -x\nUsage of ./bin/vaultquill-engine:\n");
}

// Values are neither split at commas, trimmed, dropped when empty nor merged when repeated, and
// String() ignores the contents.
TEST(ArrayIDTest, SetAppendsUnchangedAndStringIsFixed) {
  ArrayID list;
  EXPECT_EQ(list.String(), "defaultId");
  list.Set("a,b");
  list.Set("");
  list.Set(" a ");
  list.Set("a,b");
  EXPECT_EQ(list.items(), (std::vector<std::string>{"a,b", "", " a ", "a,b"}));
  EXPECT_EQ(list.String(), "defaultId");
}

TEST(DefaultOptionsTest, ListsStartWithTheBuiltInIds) {
  Options o = defaultOptions();
  EXPECT_EQ(o.url, "_http._tcp");
  // The sizes are asserted first so that the loops below cannot index past either list.
  ASSERT_EQ(o.chrAllow.items().size(), std::size(build_info::kChrAllow));
  ASSERT_EQ(o.mozAllow.items().size(), std::size(build_info::kMozAllow));
  for (size_t i = 0; i < o.chrAllow.items().size(); ++i) {
    EXPECT_EQ(o.chrAllow.items()[i], build_info::kChrAllow[i]);
  }
  for (size_t i = 0; i < o.mozAllow.items().size(); ++i) {
    EXPECT_EQ(o.mozAllow.items()[i], build_info::kMozAllow[i]);
  }
  EXPECT_FALSE(o.install || o.uninstall || o.flagVersion || o.verbose || o.readable);
}

}  // namespace
}  // namespace engine
