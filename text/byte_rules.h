// The byte rules that the whole program shares: what a byte means in Shift-JIS, how letters
// fold, and how a name says it is a directory or a drive. Each rule is written here once and
// every caller asks it.
#pragma once

#include <cstdint>
#include <cstring>

#include "text/bounded_text.h"
#include "text/sjis_literal.h"

namespace torvex {

/// Whether the byte leads a double-byte Shift-JIS character (81h-9Fh, E0h-FCh). Wherever the
/// program reads text as characters, a lead byte takes the next byte with it, whatever that
/// byte is.
constexpr bool IsLeadByte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// Whether the byte is a control byte (below 20h, or 7Fh): a terminal or a console window
/// shows such a byte inside text as "?", so that no text can drive it.
constexpr bool IsControlByte(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

/// "a" to "z" become "A" to "Z"; every other byte (a second byte of a double-byte character
/// included, when it is not a small letter) stays as it is.
constexpr std::uint8_t UpperByte(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

/// UpperByte of every byte of `from`, stored at `to` (which may be `from` itself).
inline void UpperBytes(std::uint8_t* to, ByteView from) {
  // Sixteen bytes at a time, the last chunk ending at the last byte: a byte upper-cased
  // twice is upper-cased once.
  using Chunk = std::uint8_t __attribute__((vector_size(16)));
  const auto upper = [&](std::size_t at) {
    Chunk chunk;
    std::memcpy(&chunk, from.data() + at, sizeof chunk);
    const Chunk small = reinterpret_cast<Chunk>((chunk >= 'a') & (chunk <= 'z'));
    chunk -= small & static_cast<std::uint8_t>('a' - 'A');
    std::memcpy(to + at, &chunk, sizeof chunk);
  };
  const std::size_t size = from.size();
  if (size < sizeof(Chunk)) {
    for (std::size_t k = 0; k < size; ++k) to[k] = UpperByte(from[k]);
    return;
  }
  std::size_t at = 0;
  for (; at + sizeof(Chunk) <= size; at += sizeof(Chunk)) upper(at);
  if (at < size) upper(size - sizeof(Chunk));
}

/// Stores `text` with UpperByte applied to every byte, cut to N.
template <int N>
void StoreUpper(BoundedText<N>& upper, ByteView text) {
  text = text.first(std::min<std::size_t>(N, text.size()));
  UpperBytes(upper.storage(), text);
  upper.SetLength(static_cast<int>(text.size()));
}

/// The text with UpperByte applied to every byte.
template <int N>
BoundedText<N> UpperText(const BoundedText<N>& text) {
  BoundedText<N> upper;
  StoreUpper(upper, text.view());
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
