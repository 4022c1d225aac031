// SPDX-License-Identifier: MIT
#include "wipe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace engine {
namespace {

// The whole buffer a string owns, past its size included.
std::string_view buffer(const std::string& s) { return {s.data(), s.capacity()}; }

bool allZero(std::string_view bytes) {
  return bytes.find_first_not_of('\0') == std::string_view::npos;
}

TEST(WipeTest, ZeroesTheWholeBufferAndKeepsTheSize) {
  std::string shortened = "a secret long enough to live on the heap";
  shortened.resize(3);  // the rest of the text stays in the buffer
  std::string movedFrom = "short secret";  // lives inside the string object
  std::string taken = std::move(movedFrom);  // leaves its bytes in movedFrom
  std::string plain = "secret";
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from string is the point
  for (std::string* s : {&shortened, &movedFrom, &plain}) {
    const size_t size = s->size();
    wipe(s);
    EXPECT_EQ(s->size(), size);
    EXPECT_TRUE(allZero(buffer(*s)));
  }
  EXPECT_EQ(taken, "short secret");
}

TEST(WipeTest, GrowingKeepsTheText) {
  std::string s = "abc";
  reserveWiping(&s, 100);
  EXPECT_EQ(s, "abc");
  EXPECT_GE(s.capacity(), 100u);
  const size_t capacity = s.capacity();
  reserveWiping(&s, 10);  // room enough: nothing moves
  EXPECT_EQ(s.capacity(), capacity);

  // Room made a byte at a time, as the JSON reader does for a string: the
  // byte then goes in without the text moving.
  std::string grown;
  for (int i = 0; i < 4096; ++i) {
    makeRoomWiping(&grown, 1);
    const size_t room = grown.capacity();
    grown.push_back('x');
    ASSERT_EQ(grown.capacity(), room) << "the room was not made";
  }
  EXPECT_EQ(grown, std::string(4096, 'x'));
}

}  // namespace
}  // namespace engine
