#include "platform/unix/utf8_display.h"

#include <iconv.h>

#include <cstring>

#include "text/byte_rules.h"

namespace torvex {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// Whether all eight bytes lie in 20h to 7Eh: none has its top bit set, none falls below 20h
// (subtracting 20h sets the top bit of such a byte) and none is 7Fh (adding 1 sets it).
bool all_printable_ascii(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  return ((eight | (eight - 0x20 * kOnes) | (eight + kOnes)) & kTops) == 0;
}

}  // namespace

Utf8Display::~Utf8Display() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

void Utf8Display::Learn(bool controls_as_question) {
  if (!opened_) {
    opened_ = true;
    const iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter != kNoConverter) converter_ = converter;
  }
  controls_as_question_ = controls_as_question;
  pair_rows_.fill(nullptr);
  ascii_as_is_ = true;
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t character[1] = {static_cast<std::uint8_t>(byte)};
    if (IsLeadByte(character[0])) {
      single_forms_[byte] = Form{0, {}};
    } else {
      single_forms_[byte] = FormOf(ByteView(character));
    }
    if (byte >= 0x20 && byte < 0x7F) {
      const Form& form = single_forms_[byte];
      ascii_as_is_ = ascii_as_is_ && form.length == 1 && form.bytes[0] == byte;
    }
  }
}

std::size_t Utf8Display::Convert(ByteView characters, std::uint8_t* const out) {
  // Whole characters, each looked up in the tables of what the converter makes of it.
  std::uint8_t* to = out;
  const std::uint8_t* at = characters.data();
  const std::uint8_t* const end = at + characters.size();
  while (at < end) {
    const Form* form = &single_forms_[*at];
    if (form->length == 0) {
      // A lead byte: the form of the pair.
      const Form* row = pair_rows_[*at];
      if (row == nullptr) row = LearnPairRow(*at);
      form = &row[at[1]];
      at += 2;
    } else {
      if (ascii_as_is_ && end - at >= 8) {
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
      at += 1;
    }
    // Four bytes are copied whatever the length: the room has kSlack bytes behind it.
    std::memcpy(to, form->bytes, sizeof form->bytes);
    to += form->length;
  }
  return static_cast<std::size_t>(to - out);
}

const Utf8Display::Form* Utf8Display::LearnPairRow(std::uint8_t lead) {
  // The first pair of this lead byte: the converter is asked for all 256 at once.
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
  for (int second = 0; second < 256; ++second) {
    const std::uint8_t pair[2] = {lead, static_cast<std::uint8_t>(second)};
    pair_forms_[row][second] = FormOf(ByteView(pair));
  }
  pair_rows_[lead] = pair_forms_[row].data();
  return pair_rows_[lead];
}

Utf8Display::Form Utf8Display::FormOf(ByteView character) const {
  // What the converter makes of one character (a control byte as "?" first, when asked);
  // U+FFFD when it has no UTF-8 form, as for every byte above 7Fh when there is no converter.
  std::uint8_t shown[2] = {character[0], character.size() > 1 ? character[1] : std::uint8_t{0}};
  std::uint8_t& last = shown[character.size() - 1];
  if (controls_as_question_ && IsControlByte(last)) last = '?';
  Form form{3, {kReplacement[0], kReplacement[1], kReplacement[2], 0}};
  if (converter_ == nullptr) {
    if (character.size() == 1 && shown[0] < 0x80) form = Form{1, {shown[0], 0, 0, 0}};
    return form;
  }
  const iconv_t converter = static_cast<iconv_t>(converter_);
  char* in = reinterpret_cast<char*>(shown);
  std::size_t in_left = character.size();
  char bytes[8] = {};
  char* to = bytes;
  std::size_t out_left = sizeof bytes;
  const std::size_t result = iconv(converter, &in, &in_left, &to, &out_left);
  const std::size_t length = sizeof bytes - out_left;
  if (result == static_cast<std::size_t>(-1) || in_left != 0 || length == 0 ||
      length > sizeof form.bytes) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    return form;
  }
  form.length = static_cast<std::uint8_t>(length);
  std::memcpy(form.bytes, bytes, sizeof form.bytes);
  return form;
}

}  // namespace torvex
