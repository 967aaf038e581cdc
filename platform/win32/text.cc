#include "platform/win32/text.h"

#include <windows.h>

namespace torvex {
namespace {

constexpr UINT kCodePage932 = 932;

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The exact code page 932 bytes of one character of `units` UTF-16 units (two for a
// surrogate pair), put at `bytes`; 0 when it has none. The table's best fit would give a
// look-alike ("Ö" as "O", U+00A5 as 5Ch, U+00B7 as "・"): it is asked not to, and what it
// gives must convert back to the character itself.
int exact_form(const wchar_t* character, int units, char (&bytes)[2]) {
  // 00h-7Fh are the same character in both, 5Ch and 7Eh included.
  if (units == 1 && character[0] < 0x80) {
    bytes[0] = static_cast<char>(character[0]);
    return 1;
  }
  BOOL defaulted = FALSE;
  const int length = WideCharToMultiByte(kCodePage932, WC_NO_BEST_FIT_CHARS, character, units,
                                         bytes, sizeof bytes, nullptr, &defaulted);
  if (length <= 0 || defaulted) return 0;
  wchar_t back[2];
  const int back_units =
      MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS, bytes, length, back, 2);
  if (back_units != units) return 0;
  for (int i = 0; i < units; ++i) {
    if (back[i] != character[i]) return 0;
  }
  return length;
}

// The UTF-16 units of the character at `at`: two for a surrogate pair, else one (a surrogate
// alone is a character without a form).
int character_units(const wchar_t* wide, std::size_t count, std::size_t at) {
  return is_high_surrogate(wide[at]) && at + 1 < count && is_low_surrogate(wide[at + 1]) ? 2 : 1;
}

}  // namespace

bool WideFromCp932(ByteView bytes, WideText* wide) {
  wide->length = 0;
  wide->chars[0] = L'\0';
  if (bytes.empty()) return true;
  if (bytes.size() >= static_cast<std::size_t>(kMaxWide)) return false;
  const int length = MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS,
                                         reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<int>(bytes.size()), wide->chars, kMaxWide - 1);
  if (length <= 0) return false;
  wide->length = length;
  wide->chars[length] = L'\0';
  return true;
}

std::size_t Cp932FromWide(const wchar_t* wide, std::size_t count, std::span<std::uint8_t> into,
                          bool* exact) {
  bool all_exact = true;
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < count) {
    const int units = character_units(wide, count, at);
    char bytes[2];
    int length = exact_form(wide + at, units, bytes);
    if (length == 0) {
      bytes[0] = static_cast<char>(kNoExactForm);
      length = 1;
      all_exact = false;
    }
    if (written + static_cast<std::size_t>(length) > into.size()) break;
    for (int i = 0; i < length; ++i) into[written++] = static_cast<std::uint8_t>(bytes[i]);
    at += static_cast<std::size_t>(units);
  }
  if (exact != nullptr) *exact = all_exact;
  return written;
}

bool HasExactCp932Form(const wchar_t* wide, std::size_t count) {
  for (std::size_t at = 0; at < count;) {
    const int units = character_units(wide, count, at);
    char bytes[2];
    if (exact_form(wide + at, units, bytes) == 0) return false;
    at += static_cast<std::size_t>(units);
  }
  return true;
}

}  // namespace torvex
