#include "text/bounded_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/bytes.h"
#include "text/byte_rules.h"
#include "text/copy_bytes.h"

namespace torvex {
namespace {

using testing::Str;

TEST(BoundedTextTest, StoringCutsToTheCapacity) {
  BoundedText<8> id = "ABCDEFGHIJ";
  EXPECT_EQ(Str(id), "ABCDEFGH");
  // A double-byte character across the cut loses its second byte.
  id = Text("ABCDEFG\x82\xa0");
  EXPECT_EQ(Str(id), "ABCDEFG\x82");
  BoundedText<3> short_text = Text("AB");
  EXPECT_EQ(Str(short_text), "AB");
}

TEST(BoundedTextTest, JoinKeepsTheFirst255Bytes) {
  const Text a(std::string(200, 'a'));
  const Text b(std::string(200, 'b'));
  const Text joined = Join(a, b);
  EXPECT_EQ(Str(joined), std::string(200, 'a') + std::string(55, 'b'));
  EXPECT_EQ(Str(Join(Text("- "), "ID", BoundedText<4>("  MS"))), "- ID  MS");
}

TEST(BoundedTextTest, SubText) {
  const Text abcde = "ABCDE";
  const struct {
    int index, count;
    const char* expected;
  } cases[] = {{4, 10, "DE"}, {6, 1, ""},  {0, 2, "AB"},    {-3, 2, "AB"},
               {2, 0, ""},    {2, -1, ""}, {1, 5, "ABCDE"}, {5, 1, "E"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Str(SubText(abcde, c.index, c.count)), c.expected) << c.index << "," << c.count;
  }
  EXPECT_EQ(Str(SubText(Text(), 1, 3)), "");
}

TEST(BoundedTextTest, FindText) {
  EXPECT_EQ(FindText("RE", Text("FREE")), 2);
  EXPECT_EQ(FindText("X", Text()), 0);
  EXPECT_EQ(FindText("ABC", Text("AB")), 0);
  EXPECT_EQ(FindText("AB", Text("xABxAB")), 2);
  // Bytes compare exactly, capitals and small letters differ, and a match may start at the
  // second byte of a double-byte character (83h 52h is a katakana; 52h is "R").
  EXPECT_EQ(FindText("re", Text("RE")), 0);
  EXPECT_EQ(FindText("RE", Text("\x83RE")), 2);
}

TEST(BoundedTextTest, DeleteText) {
  const struct {
    int index, count;
    const char* expected;
  } cases[] = {{2, 2, "ADE"},    {4, 10, "ABC"}, {6, 1, "ABCDE"}, {1, 0, "ABCDE"},
               {1, -2, "ABCDE"}, {1, 5, ""},     {5, 1, "ABCD"}};
  for (const auto& c : cases) {
    Text text = "ABCDE";
    DeleteText(text, c.index, c.count);
    EXPECT_EQ(Str(text), c.expected) << c.index << "," << c.count;
  }
}

TEST(BoundedTextTest, EqualityIsExact) {
  const BoundedText<255> y = "y";
  EXPECT_TRUE(y == BoundedText<1>("y"));
  EXPECT_FALSE(y == BoundedText<1>("Y"));
  EXPECT_FALSE(y == Text("y "));
  EXPECT_TRUE(Text() == "");
}

TEST(BoundedTextTest, UpperCasingTouchesOnlySmallLetters) {
  EXPECT_EQ(Str(UpperText(Text("abc"))), "ABC");
  // データ: the second byte of デ (83h 66h) is the letter f and becomes F (83h 46h = ェ).
  EXPECT_EQ(Str(UpperText(Text("\x83\x66\x81\x5b\x83\x5e"))), "\x83\x46\x81\x5b\x83\x5e");
  // たろう, ログ and 表示 hold no byte from 61h to 7Ah.
  for (const char* unchanged :
       {"\x82\xbd\x82\xeb\x82\xa4", "\x83\x8d\x83\x4f", "\x95\x5c\x8e\xa6"}) {
    EXPECT_EQ(Str(UpperText(Text(unchanged))), unchanged);
  }
  EXPECT_EQ(UpperByte('{'), '{');
  EXPECT_EQ(UpperByte('`'), '`');
  // Every length, so that each byte is upper-cased once whichever part of the text it lies
  // in; the letters' neighbours 60h and 7Bh stay.
  std::string all, upper;
  for (int k = 0; k < 255; ++k) {
    const char letter = static_cast<char>("`az{Qq"[k % 6]);
    all += letter;
    upper += letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter;
    EXPECT_EQ(Str(UpperText(Text(all))), upper) << k + 1 << " bytes";
  }
}

TEST(BoundedTextTest, CopyingMovesExactlyTheBytesAlsoOntoItself) {
  // Every length up to past the longest short copy, forwards and backwards over itself.
  for (std::size_t count = 0; count <= 80; ++count) {
    for (const int shift : {-7, 0, 7}) {
      std::uint8_t bytes[100];
      for (int k = 0; k < 100; ++k) bytes[k] = static_cast<std::uint8_t>(k);
      std::uint8_t expected[100];
      std::memcpy(expected, bytes, sizeof bytes);
      std::memmove(expected + 10 + shift, expected + 10, count);
      CopyBytes(bytes + 10 + shift, bytes + 10, count);
      ASSERT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0) << count << " bytes by " << shift;
    }
  }
}

TEST(BoundedTextTest, NumberText) {
  EXPECT_EQ(Str(NumberText(0)), "0");
  EXPECT_EQ(Str(NumberText(123)), "123");
  EXPECT_EQ(Str(NumberText(-99)), "-99");
  EXPECT_EQ(Str(NumberText(INT32_MIN)), "-2147483648");
}

TEST(BoundedTextTest, TextValue) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {{"123", 123},      {"007", 7},
               {"12 ", 0},        {" 12", 12},
               {"1a", 0},         {"", 0},
               {"-5", -5},        {"$1F", 31},
               {"$1f", 31},       {"+8", 8},
               {"-", 0},          {"$", 0},
               {"  ", 0},         {"2147483647", INT32_MAX},
               {"2147483648", 0}, {"-2147483648", INT32_MIN},
               {"$FFFFFFFF", -1}, {"$100000000", 0},
               {"1 2", 0}};
  for (const auto& c : cases) EXPECT_EQ(TextValue(Text(c.text)), c.value) << '"' << c.text << '"';
}

TEST(BoundedTextTest, ByteTestsBeyondTheEndNeverPass) {
  const Text line = "12x";
  EXPECT_TRUE(IsDigitAt(line, 1));
  EXPECT_FALSE(IsDigitAt(line, 3));
  EXPECT_FALSE(IsDigitAt(line, 4));
  EXPECT_FALSE(IsDigitAt(line, 0));
  EXPECT_TRUE(ByteInRange(line, 3, 'a', 'z'));
}

}  // namespace
}  // namespace torvex
