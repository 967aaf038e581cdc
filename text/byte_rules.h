// The byte rules that the whole program shares: what a byte means in Shift-JIS, how letters
// fold, and how a name says it is a directory or a drive. Each rule is written here once and
// every caller asks it.
#pragma once

#include <cstdint>

#include "text/bounded_text.h"
#include "text/sjis_literal.h"

namespace torvex {

/// Whether the byte leads a double-byte Shift-JIS character (81h-9Fh, E0h-FCh). Wherever the
/// program reads text as characters, a lead byte takes the next byte with it, whatever that
/// byte is.
constexpr bool IsLeadByte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// "a" to "z" become "A" to "Z"; every other byte (a second byte of a double-byte character
/// included, when it is not a small letter) stays as it is.
constexpr std::uint8_t UpperByte(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

/// The text with UpperByte applied to every byte.
template <int N>
BoundedText<N> UpperText(const BoundedText<N>& text) {
  BoundedText<N> upper = text;
  for (int k = 1; k <= upper.length(); ++k) upper.Set(k, UpperByte(upper[k]));
  return upper;
}

/// The full-width colon "：" (81h 46h), which GO lists and moves to other home parties use.
inline constexpr ByteView kFullWidthColon = Sjis<"：">();

/// Whether a setting names a directory or a drive rather than a file: its last byte is "\"
/// or ":". The last byte alone decides, so a name that ends in a double-byte character whose
/// second byte is 5Ch counts as a directory too.
template <int N>
constexpr bool NamesDirectory(const BoundedText<N>& name) {
  const int last = name.ByteAt(name.length());
  return last == '\\' || last == ':';
}

/// Adds "\" unless the text already ends in one (its last byte alone decides, as above).
template <int N>
void AddClosingBackslash(BoundedText<N>& directory) {
  if (directory.ByteAt(directory.length()) != '\\') {
    directory.Append(static_cast<std::uint8_t>('\\'));
  }
}

/// The number of a drive letter as the drive services count drives: A: is 1, Z: is 26. Full
/// paths spell the letter as a capital.
constexpr int DriveNumber(int letter) { return letter - ('A' - 1); }
/// The capital letter of drive number `number` (1 to 26).
constexpr std::uint8_t DriveLetter(int number) {
  return static_cast<std::uint8_t>('A' - 1 + number);
}

}  // namespace torvex
