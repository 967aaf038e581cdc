#include "platform/unix/utf8_display.h"

#include <cstring>
#include <iterator>

#include "text/byte_rules.h"

namespace torvex {
namespace {

#include "platform/unix/utf8_display_table.inc"

constexpr int kFirstSecond = 0x40;  // the rows of kPairForms: second bytes 40h to FCh
constexpr int kLastSecond = 0xFC;
constexpr std::uint16_t kReplacementPoint = 0xFFFD;

// The row of a lead byte in kPairForms: 81h to 9Fh, then E0h to FCh.
constexpr int pair_row(std::uint8_t lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 0x1F;
}

static_assert(std::size(kPairForms) == pair_row(0xFC) + 1);
static_assert(std::size(kPairForms[0]) == kLastSecond - kFirstSecond + 1);

// Printable ASCII converts to itself, which the eight-at-a-time copy below relies on.
constexpr bool printable_ascii_as_is() {
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    if (kSingleForms[byte] != byte) return false;
  }
  return true;
}
static_assert(printable_ascii_as_is());

// The code point of a lead byte and the byte after it.
std::uint16_t pair_form(std::uint8_t lead, std::uint8_t second) {
  if (second < kFirstSecond || second > kLastSecond) return kReplacementPoint;
  return kPairForms[pair_row(lead)][second - kFirstSecond];
}

// Puts the UTF-8 bytes of a code point of the BMP at `to`; returns how many there are.
std::size_t put_utf8(std::uint16_t code_point, std::uint8_t* const to) {
  if (code_point < 0x80) {
    to[0] = static_cast<std::uint8_t>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    to[0] = static_cast<std::uint8_t>(0xC0 | (code_point >> 6));
    to[1] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
    return 2;
  }
  to[0] = static_cast<std::uint8_t>(0xE0 | (code_point >> 12));
  to[1] = static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  to[2] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
  return 3;
}

// Whether all eight bytes lie in 20h to 7Eh: none has its top bit set, none falls below 20h
// (subtracting 20h sets the top bit of such a byte) and none is 7Fh (adding 1 sets it).
bool all_printable_ascii(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  return ((eight | (eight - 0x20 * kOnes) | (eight + kOnes)) & kTops) == 0;
}

}  // namespace

void Utf8Display::SetControlsAsQuestion(bool controls_as_question) {
  controls_as_question_ = controls_as_question;
  for (int byte = 0; byte < 256; ++byte) {
    const bool question = controls_as_question && IsControlByte(static_cast<std::uint8_t>(byte));
    single_forms_[byte] = question ? std::uint16_t{'?'} : kSingleForms[byte];
  }
}

std::size_t Utf8Display::Convert(ByteView characters, std::uint8_t* const out) const {
  // Whole characters, each looked up in the tables of what the converter makes of it.
  std::uint8_t* to = out;
  const std::uint8_t* at = characters.data();
  const std::uint8_t* const end = at + characters.size();
  while (at < end) {
    std::uint16_t code_point;
    if (IsLeadByte(*at)) {
      std::uint8_t second = at[1];
      if (controls_as_question_ && IsControlByte(second)) second = '?';
      code_point = pair_form(at[0], second);
      at += 2;
    } else {
      if (end - at >= 8) {
        // Blanks and other printable ASCII go over eight at a time.
        std::uint64_t eight;
        std::memcpy(&eight, at, sizeof eight);
        if (all_printable_ascii(eight)) {
          std::memcpy(to, &eight, sizeof eight);
          to += sizeof eight;
          at += sizeof eight;
          continue;
        }
      }
      code_point = single_forms_[*at];
      at += 1;
    }
    to += put_utf8(code_point, to);
  }
  return static_cast<std::size_t>(to - out);
}

}  // namespace torvex
