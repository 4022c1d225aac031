// SPDX-License-Identifier: MIT
#include "byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace engine {
namespace {

TEST(ByteSearchTest, Cases) {
  struct Case {
    std::string_view text, part;
    bool found;
  };
  static constexpr Case kCases[] = {
      {"", "", true},
      {"abc", "", true},
      {"", "a", false},
      {"ab", "abc", false},                   // part longer than the text
      {"xay", "a", true},
      {"xay", "b", false},
      {"ab", "ab", true},                     // the whole text
      {"xxab", "ab", true},                   // at the very end
      {"abxx", "ab", true},                   // at the very start
      {"aab", "ab", true},
      {"abab", "ba", true},
      {"https://a.example.org", "https://a.example", true},
      {"https://a.example", "https://a.example.org", false},
      {"https://b.example.org https://a.exampl", "https://a.example", false},  // cut at the end
      {std::string_view("a\0b\0c", 5), std::string_view("b\0c", 3), true},      // zero bytes
      {"\xff\xfe\xff\xfe\xfd", "\xfe\xfd", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(containsBytes(c.text, c.part), c.found) << c.text << " / " << c.part;
  }
}

// Against the library's search, on texts of few letters where partial
// matches, repeated pairs and pairs of the same bucket are everywhere, with
// parts up to past the longest the pair table serves.
TEST(ByteSearchTest, AgreesWithTheLibrarySearch) {
  std::mt19937 rng(25);
  for (const std::string_view alphabet : {std::string_view("ab"), std::string_view("abc\xff"),
                                          std::string_view("a\x08\x41\x49")}) {
    for (int round = 0; round < 3000; ++round) {
      std::string text(rng() % 600, 'a');
      for (char& c : text) c = alphabet[rng() % alphabet.size()];
      std::string part;
      if (round % 2 == 0 && !text.empty()) {  // a piece of the text, perhaps changed at one place
        const size_t from = rng() % text.size();
        part = text.substr(from, 1 + rng() % 300);
        if (round % 4 == 0) part[rng() % part.size()] = alphabet[rng() % alphabet.size()];
      } else {
        part.resize(rng() % 12);
        for (char& c : part) c = alphabet[rng() % alphabet.size()];
      }
      ASSERT_EQ(containsBytes(text, part), text.find(part) != std::string::npos)
          << "text " << text << " part " << part;
    }
  }
}

}  // namespace
}  // namespace engine
