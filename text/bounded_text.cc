/*
 * Converts numbers to digit bytes and back. Both formatters peel digits off the low end by
 * remainder and division, one through a scratch buffer, the other straight into the text's
 * storage. The parser walks the bytes once from the front and gives 0 for malformed or
 * out-of-range input, so callers cannot tell that from a spelled zero.
 */
#include "text/bounded_text.h"

#include <algorithm>
#include <cstdint>

namespace torvex {

Text NumberText(std::int32_t number) {
  // Digits of the magnitude, worked out in 64 bits so that the lowest number has one too.
  std::int64_t magnitude = number < 0 ? -static_cast<std::int64_t>(number) : number;
  std::uint8_t digits[12];
  int count = 0;
  // Runs at least once, so 0 gives "0"; the digits come out lowest first and are appended in
  // reverse.
  do {
    digits[count++] = static_cast<std::uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Text text;
  if (number < 0) text.Append(static_cast<std::uint8_t>('-'));
  while (count > 0) text.Append(digits[--count]);
  return text;
}

Text ZeroPadded(std::uint32_t number, int width, int base) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  width = std::clamp(width, 0, kMaxText);
  Text text;
  std::uint8_t* digits = text.storage();
  // Filling from the right drops the higher digits: 1994 at width 2 writes 4, then 9.
  for (int k = width - 1; k >= 0; --k) {
    digits[k] = static_cast<std::uint8_t>(kDigits[number % base]);
    number /= base;
  }
  text.SetLength(width);
  return text;
}

namespace {

int hex_digit_value(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

}  // namespace

std::int32_t TextValue(ByteView text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  bool hex = false;
  if (at < text.size() && text[at] == '$') {
    hex = true;
    ++at;
  }
  if (at == text.size()) return 0;

  // Decimal numbers must fit the signed range; a hexadecimal one is a 32-bit pattern.
  const std::int64_t limit = hex ? 0xFFFFFFFFLL : (negative ? 0x80000000LL : 0x7FFFFFFFLL);
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = hex ? hex_digit_value(text[at])
                          : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + digit;
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > limit) return 0;
  }
  if (negative) value = -value;
  // Keeps the low 32 bits: $FFFFFFFF and -$1 both give -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace torvex
