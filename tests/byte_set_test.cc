#include "text/byte_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace torvex {
namespace {

// One value anywhere in a text of any length is found: in the short texts read byte by
// byte, in the chunks of sixteen, and in the last chunk that overlaps the one before it.
TEST(ByteSetTest, FindsAValueAtEveryPlace) {
  const ByteSet<3> set({'m', '>', 0xA1}, /*fold=*/false);
  for (std::size_t length = 1; length <= 50; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& [value, bit] :
           {std::pair<std::uint8_t, std::uint32_t>{'m', 1}, {'>', 2}, {0xA1, 4}}) {
        std::vector<std::uint8_t> text(length, '.');
        text[at] = value;
        ASSERT_EQ(set.FoundIn(text), bit) << length << " bytes, at " << at;
      }
    }
    const std::vector<std::uint8_t> none(length, '.');
    ASSERT_EQ(set.FoundIn(none), 0u) << length << " bytes";
  }
  EXPECT_EQ(set.FoundIn({}), 0u);
}

TEST(ByteSetTest, FoldingSetsTheBlankBitFirst) {
  const struct {
    std::vector<std::uint8_t> text;
    bool fold;
    std::uint32_t found;
  } cases[] = {
      {{'M'}, true, 1},
      {{'M'}, false, 0},
      {{'x', 'M', 'y', 'W'}, true, 3},
      {std::vector<std::uint8_t>(20, 'W'), true, 2},
      {std::vector<std::uint8_t>(20, 'W'), false, 0},
      {{0x81}, true, 4},  // a lead byte 81h with its 20h bit set is A1h
      {{0x81}, false, 0},
  };
  for (const auto& c : cases) {
    const ByteSet<3> set({'m', 'w', 0xA1}, c.fold);
    EXPECT_EQ(set.FoundIn(c.text), c.found) << c.text.size() << " bytes, fold " << c.fold;
  }
}

}  // namespace
}  // namespace torvex
