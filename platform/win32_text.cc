#include "platform/win32_text.h"

#include <windows.h>

#include "text/byte_rules.h"

namespace torvex {

constexpr UINT kCodePage932 = 932;

bool WideFromCp932(ByteView bytes, WideText* wide) {
  wide->length = 0;
  wide->chars[0] = L'\0';
  if (bytes.empty()) return true;
  const int length = MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS,
                                         reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<int>(bytes.size()), wide->chars, kMaxWide - 1);
  if (length <= 0) return false;
  wide->length = length;
  wide->chars[length] = L'\0';
  return true;
}

PathText Cp932FromWide(const wchar_t* wide, std::size_t count) {
  PathText text;
  if (count == 0) return text;
  // Twice the units is room for every character of code page 932.
  char bytes[2 * kMaxWide];
  const int units = static_cast<int>(count < kMaxWide ? count : kMaxWide);
  const int length =
      WideCharToMultiByte(kCodePage932, 0, wide, units, bytes, sizeof bytes, "?", nullptr);
  if (length <= 0) return text;
  // Cut past the longest path, but not between the two bytes of one character.
  int kept = 0;
  while (kept < length) {
    const int size =
        IsLeadByte(static_cast<std::uint8_t>(bytes[kept])) && kept + 1 < length ? 2 : 1;
    if (kept + size > PathText::kCapacity) break;
    kept += size;
  }
  text.Assign(
      ByteView(reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(kept)));
  return text;
}

}  // namespace torvex
