// Windows only: texts between code page 932, the program's bytes, and UTF-16, the host's
// own. Every name, parameter and environment value crosses here, whatever the system's code
// page, so Japanese file names work on any Windows. Conversions use fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

/// Room for the longest name the wide file services take, in the long form (32767 units),
/// and its closing NUL; a host path read back (the current directory, an environment value)
/// fits too.
inline constexpr int kMaxWide = 32768;

struct WideText {
  wchar_t chars[kMaxWide];
  int length = 0;  // without the closing NUL
};

/// `bytes` from code page 932 into *wide, NUL-ended. False when a byte sequence is not
/// code page 932 (a lone lead byte, an unassigned code) or the text is too long: such a
/// name can name no file.
bool WideFromCp932(ByteView bytes, WideText* wide);

/// The byte that stands for a character without an exact form in code page 932: no name can
/// hold it (IsValidFullPath), so a text with one names no file, and a console line shows
/// where the character was.
inline constexpr std::uint8_t kNoExactForm = '?';

/// `count` UTF-16 units in code page 932, exactly: each character becomes its own code
/// there, whose bytes convert back to that very character. A character without one (and a
/// lone surrogate) becomes kNoExactForm, never a look-alike: "Ö" is never "O", U+00A5 "¥"
/// never the separator 5Ch, U+00A0 never a blank. Writes at most into.size() bytes, cut
/// before a character that does not fit whole; returns how many. *exact, when given, tells
/// whether every character had its exact form.
std::size_t Cp932FromWide(const wchar_t* wide, std::size_t count, std::span<std::uint8_t> into,
                          bool* exact = nullptr);

/// Whether every character of `count` UTF-16 units has its exact form in code page 932.
bool HasExactCp932Form(const wchar_t* wide, std::size_t count);

/// Cp932FromWide into a text of capacity N: a text cut at its capacity is longer than any
/// path a text of that kind holds, so it names no file.
template <int N>
BoundedText<N> Cp932TextFromWide(const wchar_t* wide, std::size_t count, bool* exact = nullptr) {
  std::uint8_t bytes[N];
  const std::size_t length = Cp932FromWide(wide, count, bytes, exact);
  return BoundedText<N>(ByteView(bytes, length));
}

}  // namespace torvex
