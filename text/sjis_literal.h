// The program's own texts, written readably in UTF-8 in the source and turned into their
// Shift-JIS bytes when the program is compiled:
//
//   WriteConsoleLine(host, Sjis<"［入力ファイル　＝　">());
//
// ASCII stays as it is, U+FF61 to U+FF9F become the single-byte half-width katakana A1h to
// DFh, and every other character is looked up in the code page 932 table; a character that
// has no Shift-JIS code does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvex {

namespace sjis_detail {

struct CodePair {
  char32_t code_point;
  std::uint16_t sjis;
};

inline constexpr CodePair kTable[] = {
#include "text/sjis_table.inc"
};

// Not constexpr: reaching it while a literal is converted stops the compilation.
inline void NoShiftJisCode() {}

consteval std::uint16_t DoubleByteCode(char32_t code_point) {
  std::size_t low = 0;
  std::size_t high = std::size(kTable);
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (kTable[middle].code_point < code_point) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == std::size(kTable) || kTable[low].code_point != code_point) {
    NoShiftJisCode();  // a character of this text has no Shift-JIS code
  }
  return kTable[low].sjis;
}

/// A UTF-8 string literal as a template argument.
template <std::size_t N>
struct Utf8 {
  char bytes[N]{};
  consteval Utf8(const char (&text)[N]) {  // NOLINT: taken from a literal on purpose
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
  static constexpr std::size_t size = N - 1;  // without the terminator
};

/// Decodes the code point starting at `at` and moves `at` past it.
consteval char32_t NextCodePoint(const char* text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t first = byte(at);
  if (first < 0x80) {
    at += 1;
    return first;
  }
  int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  char32_t code_point = first & (0x3F >> extra);
  ++at;
  while (extra-- > 0) code_point = (code_point << 6) | (byte(at++) & 0x3F);
  return code_point;
}

template <Utf8 S>
consteval std::size_t SjisLength() {
  std::size_t length = 0;
  for (std::size_t at = 0; at < S.size;) {
    const char32_t code_point = NextCodePoint(S.bytes, at);
    length += code_point < 0x80 || (code_point >= 0xFF61 && code_point <= 0xFF9F) ? 1 : 2;
  }
  return length;
}

template <Utf8 S>
consteval std::array<std::uint8_t, SjisLength<S>()> SjisBytes() {
  std::array<std::uint8_t, SjisLength<S>()> bytes{};
  std::size_t out = 0;
  for (std::size_t at = 0; at < S.size;) {
    const char32_t code_point = NextCodePoint(S.bytes, at);
    if (code_point < 0x80) {
      bytes[out++] = static_cast<std::uint8_t>(code_point);
    } else if (code_point >= 0xFF61 && code_point <= 0xFF9F) {
      bytes[out++] = static_cast<std::uint8_t>(code_point - 0xFF61 + 0xA1);
    } else {
      const std::uint16_t code = DoubleByteCode(code_point);
      bytes[out++] = static_cast<std::uint8_t>(code >> 8);
      bytes[out++] = static_cast<std::uint8_t>(code & 0xFF);
    }
  }
  return bytes;
}

template <Utf8 S>
inline constexpr auto kBytes = SjisBytes<S>();

}  // namespace sjis_detail

/// The Shift-JIS bytes of a UTF-8 literal, worked out at compile time.
template <sjis_detail::Utf8 S>
constexpr std::span<const std::uint8_t> Sjis() {
  return std::span<const std::uint8_t>(sjis_detail::kBytes<S>.data(),
                                       sjis_detail::kBytes<S>.size());
}

}  // namespace torvex
