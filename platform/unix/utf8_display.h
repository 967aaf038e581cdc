// POSIX only: Shift-JIS text as it shows in UTF-8, by the host's CP932 converter (iconv).
//
// The converter is slow per call and a table look-up per character is not, so each
// character's UTF-8 form is asked of the converter once: the 256 single bytes when the forms
// are learned, and the 256 pairs of a lead byte the first time one of them comes (a log uses
// few of the 60 lead bytes). A byte, or a lead byte and the byte after it, that the converter
// has no form for shows as U+FFFD; without the converter, so does every byte above 7Fh.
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

  Utf8Display() = default;
  ~Utf8Display();
  Utf8Display(const Utf8Display&) = delete;
  Utf8Display& operator=(const Utf8Display&) = delete;

  /// Opens the converter the first time, and learns the forms of the single bytes anew,
  /// forgetting the pairs learned before: with `controls_as_question` a control byte (below
  /// 20h, or 7Fh), alone or behind a lead byte, is converted as "?".
  void Learn(bool controls_as_question);
  /// Puts the UTF-8 form of whole characters (a lead byte takes the byte after it, whatever
  /// that is) at `out`, which has room for kMaxGrowth bytes for every byte of the text and
  /// kSlack more; returns how many bytes the form has.
  std::size_t Convert(ByteView characters, std::uint8_t* out);

 private:
  /// A character's UTF-8 form as the converter gives it; in the table of single bytes,
  /// length 0 marks a lead byte.
  struct Form {
    std::uint8_t length;
    std::uint8_t bytes[4];
  };
  /// Asks the converter for the forms of the 256 pairs of a lead byte.
  const Form* LearnPairRow(std::uint8_t lead);
  /// Asks the converter for the form of one character.
  Form FormOf(ByteView character) const;

  void* converter_ = nullptr;  // an iconv descriptor; null when the host has no converter
  bool opened_ = false;        // the converter was asked for
  bool controls_as_question_ = false;
  bool ascii_as_is_ = false;  // printable ASCII converts to itself
  std::array<Form, 256> single_forms_{};
  std::array<const Form*, 256> pair_rows_{};  // the learned row of a lead byte, or null
  static constexpr int kLeadBytes = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
  std::array<std::array<Form, 256>, kLeadBytes> pair_forms_;
};

}  // namespace torvex
