#include "platform/unix/utf8_display.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "text/byte_rules.h"
#include "text/copy_bytes.h"

namespace torvex {
namespace {

#include "platform/unix/utf8_display_table.inc"

constexpr int kFirstSecond = 0x40;  // the rows of kPairForms: second bytes 40h to FCh
constexpr int kLastSecond = 0xFC;
constexpr int kRowLength = kLastSecond - kFirstSecond + 1;
constexpr int kLeadBytes = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);

// The row of a lead byte in kPairForms: 81h to 9Fh, then E0h to FCh.
constexpr int pair_row(std::uint8_t lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 0x1F;
}

static_assert(std::size(kPairForms) == kLeadBytes && pair_row(0xFC) == kLeadBytes - 1);
static_assert(std::size(kPairForms[0]) == kRowLength);

// A character's UTF-8 form packed into four bytes: its one to three bytes in the order they
// are written (so that one four-byte copy puts them in place), and its length in the fourth.
using Form = std::uint32_t;

constexpr Form pack(std::uint16_t code_point) {
  std::uint32_t bytes[3] = {};
  std::uint32_t length;
  if (code_point < 0x80) {
    bytes[0] = code_point;
    length = 1;
  } else if (code_point < 0x800) {
    bytes[0] = 0xC0 | (code_point >> 6);
    bytes[1] = 0x80 | (code_point & 0x3F);
    length = 2;
  } else {
    bytes[0] = 0xE0 | (code_point >> 12);
    bytes[1] = 0x80 | ((code_point >> 6) & 0x3F);
    bytes[2] = 0x80 | (code_point & 0x3F);
    length = 3;
  }
  if constexpr (std::endian::native == std::endian::little) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | length << 24;
  } else {
    return bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | length;
  }
}

constexpr std::size_t length_of(Form form) {
  if constexpr (std::endian::native == std::endian::little) {
    return form >> 24;
  } else {
    return form & 0xFF;
  }
}

constexpr Form kReplacementForm = pack(0xFFFD);

// The pairs' forms, packed when the program is compiled: a row of 256 for each lead byte,
// one after the other, U+FFFD for the second bytes that no row of kPairForms reaches, so
// that a pair is looked up without a test of its second byte.
constexpr int kWideRow = 256;
constexpr std::array<Form, kLeadBytes * kWideRow> packed_pairs() {
  std::array<Form, kLeadBytes * kWideRow> forms{};
  for (int row = 0; row < kLeadBytes; ++row) {
    for (int second = 0; second < kWideRow; ++second) {
      const bool in_row = second >= kFirstSecond && second <= kLastSecond;
      forms[row * kWideRow + second] =
          in_row ? pack(kPairForms[row][second - kFirstSecond]) : kReplacementForm;
    }
  }
  return forms;
}
constexpr std::array<Form, kLeadBytes* kWideRow> kPairUtf8 = packed_pairs();

// Where the row of each lead byte starts in kPairUtf8 (0 for a byte that leads nothing).
constexpr std::array<std::uint16_t, 256> row_starts() {
  std::array<std::uint16_t, 256> starts{};
  for (int lead = 0; lead < 256; ++lead) {
    const auto byte = static_cast<std::uint8_t>(lead);
    if (IsLeadByte(byte)) starts[lead] = static_cast<std::uint16_t>(pair_row(byte) * kWideRow);
  }
  return starts;
}
constexpr std::array<std::uint16_t, 256> kRowStarts = row_starts();

// Printable ASCII converts to itself, which the eight-at-a-time copy below relies on.
constexpr bool printable_ascii_as_is() {
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    if (kSingleForms[byte] != byte) return false;
  }
  return true;
}
static_assert(printable_ascii_as_is());

// A pair whose second byte is a control byte, or the "?" that such a byte shows as on a
// terminal, is no character: below 40h no row reaches, and the converter refuses 7Fh behind
// every lead byte. So such a pair needs no "?" of its own.
constexpr bool refuses_7f_behind_every_lead() {
  for (int row = 0; row < kLeadBytes; ++row) {
    if (kPairForms[row][0x7F - kFirstSecond] != 0xFFFD) return false;
  }
  return true;
}
static_assert('?' < kFirstSecond && 0x1F < kFirstSecond && refuses_7f_behind_every_lead());

// Whether all eight bytes lie in 20h to 7Eh: none has its top bit set, none falls below 20h
// (subtracting 20h sets the top bit of such a byte) and none is 7Fh (adding 1 sets it).
bool all_printable_ascii(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  return ((eight | (eight - 0x20 * kOnes) | (eight + kOnes)) & kTops) == 0;
}

// How many bytes `a` and `b` (each `n` long) have alike in front, eight at a time.
std::size_t alike_in_front(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                                  : std::countl_zero(x ^ y);
      return k + static_cast<std::size_t>(bits) / 8;
    }
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// How many bytes they have alike behind.
std::size_t alike_behind(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n - k - 8, 8);
    std::memcpy(&y, b + n - k - 8, 8);
    if (x != y) {
      const int bits = std::endian::native == std::endian::little ? std::countl_zero(x ^ y)
                                                                  : std::countr_zero(x ^ y);
      return k + static_cast<std::size_t>(bits) / 8;
    }
  }
  while (k < n && a[n - 1 - k] == b[n - 1 - k]) ++k;
  return k;
}

bool is_printable_ascii(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

void Utf8Display::SetControlsAsQuestion(bool controls_as_question) {
  // The remembered forms were made with the forms of before.
  remembered_kinds_ = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const auto character = static_cast<std::uint8_t>(byte);
    if (IsLeadByte(character)) {
      single_forms_[byte] = 0;
    } else {
      const bool question = controls_as_question && IsControlByte(character);
      single_forms_[byte] = pack(question ? std::uint16_t{'?'} : kSingleForms[byte]);
    }
  }
}

std::size_t Utf8Display::Convert(ByteView characters, std::uint8_t* const out) const {
  // Whole characters, each looked up in the tables of what the converter makes of it.
  std::uint8_t* to = out;
  const std::uint8_t* at = characters.data();
  const std::uint8_t* const end = at + characters.size();
  while (at < end) {
    const Form form = single_forms_[*at];
    // Four bytes of a form are copied whatever its length: the room has kSlack bytes
    // behind it.
    if (form == 0) {
      // A lead byte, and most often more pairs behind it: the forms of the pairs.
      do {
        const Form pair = kPairUtf8[kRowStarts[at[0]] + at[1]];
        std::memcpy(to, &pair, sizeof pair);
        to += length_of(pair);
        at += 2;
      } while (at < end && single_forms_[*at] == 0);
      continue;
    }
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
    std::memcpy(to, &form, sizeof form);
    to += length_of(form);
    at += 1;
  }
  return static_cast<std::size_t>(to - out);
}

void Utf8Display::convert_one(ByteView characters, std::size_t& at, std::uint8_t* out,
                              std::size_t& to, std::uint16_t* starts) const {
  starts[at] = static_cast<std::uint16_t>(to);
  const Form single = single_forms_[characters[at]];
  // A lead byte takes the byte after it, which a text of whole characters holds.
  const Form form =
      single != 0 ? single : kPairUtf8[kRowStarts[characters[at]] + characters[at + 1]];
  std::memcpy(out + to, &form, sizeof form);
  to += length_of(form);
  if (single == 0) starts[++at] = kInside;
  ++at;
}

std::size_t Utf8Display::ConvertRecalling(ByteView characters, std::uint8_t* const out) {
  const std::size_t n = characters.size();
  if (n == 0 || n > kRememberedBytes) return Convert(characters, out);
  const std::size_t kind = (characters[0] * 31u + n) % kKinds;
  Remembered& last = remembered_[kind];
  if ((remembered_kinds_ >> kind & 1) != 0 && last.length == n) {
    // A text as long as the last of its kind: its form is the last one's but for the
    // characters from the one that holds the first byte that differs up to one that starts
    // where the rest is alike, provided their form is as long as the last one's was there.
    const std::size_t front = alike_in_front(characters.data(), last.text.data(), n);
    if (front == n) {
      CopyBytes(out, last.form.data(), last.form_length);
      return last.form_length;
    }
    const std::size_t alike_from = n - alike_behind(characters.data(), last.text.data(), n);
    // Most often the bytes that differ are a number: printable ASCII in both texts, each a
    // character whose form is the byte itself (in the last text the first of them starts a
    // character, so none of them is a pair's second byte). The form is then the last one's
    // with the new bytes in their place.
    if (last.starts[front] != kInside) {
      bool printable = true;
      for (std::size_t k = front; k < alike_from; ++k) {
        printable &= is_printable_ascii(characters[k]) && is_printable_ascii(last.text[k]);
      }
      if (printable) {
        const std::size_t form_from = last.starts[front];
        for (std::size_t k = front; k < alike_from; ++k) {
          last.text[k] = characters[k];
          last.form[form_from + k - front] = characters[k];
        }
        CopyBytes(out, last.form.data(), last.form_length);
        return last.form_length;
      }
    }
    std::size_t at = front;
    while (last.starts[at] == kInside) --at;
    const std::size_t first = at;
    const std::size_t form_from = last.starts[at];
    CopyBytes(out, last.form.data(), form_from);
    std::size_t to = form_from;
    // The starts are rewritten as the characters are converted; each is looked at before.
    while (at < alike_from || last.starts[at] == kInside) {
      convert_one(characters, at, out, to, last.starts.data());
    }
    if (last.starts[at] == to) {
      CopyBytes(out + to, last.form.data() + to, last.form_length - to);
      CopyBytes(last.text.data() + first, characters.data() + first, at - first);
      CopyBytes(last.form.data() + form_from, out + form_from, to - form_from);
      return last.form_length;
    }
    // Another length: the whole text is converted and remembered anew below.
  }
  std::size_t to = 0;
  for (std::size_t at = 0; at < n;) convert_one(characters, at, out, to, last.starts.data());
  last.starts[n] = static_cast<std::uint16_t>(to);
  CopyBytes(last.text.data(), characters.data(), n);
  CopyBytes(last.form.data(), out, to);
  last.length = n;
  last.form_length = to;
  remembered_kinds_ |= 1u << kind;
  return to;
}

}  // namespace torvex
