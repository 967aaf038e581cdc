// Shift-JIS text as it shows in UTF-8: each character as the host's CP932 converter (glibc's
// iconv) gives it, from a table compiled into the program (utf8_display_table.inc, written by
// make_utf8_display_table.py beside it), so that no converter is opened or asked at run time.
// A byte, or a lead byte and the byte after it, that the converter has no form for shows as
// U+FFFD.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/bounded_text.h"

namespace torvex {

class Utf8Display {
 public:
  /// The most bytes that one byte of text becomes: three (a half-width katakana, or U+FFFD
  /// for a byte that is no character).
  static constexpr std::size_t kMaxGrowth = 3;
  /// How far Convert may write past the bytes it gives.
  static constexpr std::size_t kSlack = 3;
  /// U+FFFD, what a byte that is no character shows as; a lead byte alone is one.
  static constexpr std::uint8_t kReplacement[3] = {0xEF, 0xBF, 0xBD};

  Utf8Display() { SetControlsAsQuestion(false); }

  /// With `controls_as_question` a control byte (below 20h, or 7Fh), alone or behind a lead
  /// byte, is converted as "?" from here on; without it, as it is.
  void SetControlsAsQuestion(bool controls_as_question);
  /// Puts the UTF-8 form of whole characters (a lead byte takes the byte after it, whatever
  /// that is) at `out`, which has room for kMaxGrowth bytes for every byte of the text and
  /// kSlack more; returns how many bytes the form has.
  std::size_t Convert(ByteView characters, std::uint8_t* out) const;
  /// Convert for a console, which writes a few kinds of line over and over that differ in a
  /// number or a name: the form of what a text has in common, in front and behind, with the
  /// last text of its kind (its first byte and length) is copied from that text's form, and
  /// only the rest is converted. Gives what Convert gives.
  std::size_t ConvertRecalling(ByteView characters, std::uint8_t* out);

 private:
  // The texts remembered: up to kRememberedBytes long, one for each kind.
  static constexpr std::size_t kRememberedBytes = 128;
  static constexpr std::size_t kKinds = 8;
  // In `starts`: no character starts at this byte (it is a pair's second byte).
  static constexpr std::uint16_t kInside = 0xFFFF;
  struct Remembered {
    std::size_t length;
    std::size_t form_length;
    std::array<std::uint8_t, kRememberedBytes> text;
    std::array<std::uint8_t, kRememberedBytes * kMaxGrowth> form;
    // For each byte where a character starts, and for the end, where its form starts.
    std::array<std::uint16_t, kRememberedBytes + 1> starts;
  };

  /// Converts the character at `at`, writes where its form starts in starts[at] (and
  /// kInside behind a lead byte), and moves `at` and `to` past it.
  void convert_one(ByteView characters, std::size_t& at, std::uint8_t* out, std::size_t& to,
                   std::uint16_t* starts) const;

  /// The UTF-8 forms of the single bytes, packed as the compiled table packs them (0 for a
  /// lead byte), control bytes as "?" when they are converted so.
  std::array<std::uint32_t, 256> single_forms_;
  // Which kinds have a text remembered; the texts' storage is touched only once one does, so
  // a console that never converts costs no pages for it.
  std::uint32_t remembered_kinds_ = 0;
  std::array<Remembered, kKinds> remembered_;
};

}  // namespace torvex
