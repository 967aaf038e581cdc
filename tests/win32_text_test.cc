// Windows only: texts between UTF-16 and code page 932, run under wine.
#include "platform/win32/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "tests/support/bytes.h"

namespace torvex {
namespace {

using testing::Str;

std::string converted(const std::wstring& wide, bool* exact = nullptr) {
  std::uint8_t bytes[64];
  const std::size_t length = Cp932FromWide(wide.data(), wide.size(), bytes, exact);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::wstring back(const std::string& bytes) {
  WideText wide;
  if (!WideFromCp932(testing::Bytes(bytes), &wide)) return L"(no code page 932 text)";
  return std::wstring(wide.chars, static_cast<std::size_t>(wide.length));
}

TEST(Win32TextTest, EveryCharacterBecomesItsExactFormOrQuestionMark) {
  const struct {
    std::wstring wide;
    std::string bytes;
  } cases[] = {
      {L"\u00D6", "?"},                // Ö: the table's best fit is "O"
      {L"\u00A5", "?"},                // ¥ U+00A5: its best fit is 5Ch, the path separator
      {L"\u00A0", "?"},                // no-break space: its best fit is a blank, which splits
      {L"\u00B7", "?"},                // middle dot: its best fit is the katakana middle dot
      {L"\u301C", "?"},                // wave dash: code page 932 holds U+FF5E only
      {L"\uD55C", "?"},                // 한, a Korean syllable
      {L"\U0001F600", "?"},            // an emoji, a surrogate pair: one character
      {std::wstring(1, 0xD800), "?"},  // a surrogate alone
      {L"\u3042", "\x82\xA0"},         // あ
      {L"\uFF21", "\x82\x60"},         // Ａ, full-width
      {L"\uFF5E", "\x81\x60"},         // ～, full-width tilde
      {L"\uFF71", "\xB1"},             // ｱ, half-width
      {L"\\", "\\"},                   // 5Ch as itself
      {L"~", "~"},
      {L"\u8868", "\x95\x5C"},  // 表, whose second byte is 5Ch
      {L"HP\u00D6.MES", "HP?.MES"},
      {L"a\u00A5b", "a?b"},
      {L"..\u00A5X.MES", "..?X.MES"},
      {L"Jos\u00E9\\\u65E5\u672C", "Jos?\\\x93\xFA\x96\x7B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Str(testing::Bytes(c.bytes)));
    bool exact = false;
    EXPECT_EQ(converted(c.wide, &exact), c.bytes);
    const bool expected_exact = c.bytes.find('?') == std::string::npos;
    EXPECT_EQ(exact, expected_exact);
    EXPECT_EQ(HasExactCp932Form(c.wide.data(), c.wide.size()), expected_exact);
    if (expected_exact) {
      EXPECT_EQ(back(c.bytes), c.wide) << "the round trip is exact";
    }
  }
}

TEST(Win32TextTest, EveryCharacterTakenConvertsBackToItself) {
  // The whole basic plane, one character at a time: what is taken is the character itself.
  int taken = 0;
  for (int unit = 1; unit <= 0xFFFF; ++unit) {
    const std::wstring wide(1, static_cast<wchar_t>(unit));
    bool exact = false;
    const std::string bytes = converted(wide, &exact);
    if (!exact) {
      EXPECT_EQ(bytes, "?") << std::hex << unit;
      continue;
    }
    ++taken;
    EXPECT_EQ(back(bytes), wide) << std::hex << unit;
  }
  // ASCII, the half-width katakana and the double-byte characters of code page 932.
  EXPECT_GT(taken, 7000);
}

TEST(Win32TextTest, CutBeforeACharacterThatDoesNotFit) {
  const std::wstring wide = L"ab\u3042\u00D6c";
  for (const auto& [room, kept] : {std::pair<std::size_t, std::string>{2, "ab"},
                                   {3, "ab"},
                                   {4, "ab\x82\xA0"},
                                   {5, "ab\x82\xA0?"},
                                   {6, "ab\x82\xA0?c"}}) {
    std::uint8_t bytes[8];
    const std::size_t length = Cp932FromWide(wide.data(), wide.size(), std::span(bytes, room));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), kept) << room;
  }
  EXPECT_EQ(Str(Cp932TextFromWide<3>(wide.data(), wide.size())), "ab");
}

}  // namespace
}  // namespace torvex
