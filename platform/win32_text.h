// Windows only: texts between code page 932, the program's bytes, and UTF-16, the host's
// own. Every name, parameter and environment value crosses here, whatever the system's code
// page, so Japanese file names work on any Windows. Conversions use fixed buffers.
#pragma once

#include <cstddef>

#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

/// Room for the wide form of any path the program holds (a byte gives at most one UTF-16
/// unit), the long form's prefix and its closing NUL, or of a host path read back.
inline constexpr int kMaxWide = kMaxPath + 16;

struct WideText {
  wchar_t chars[kMaxWide];
  int length = 0;  // without the closing NUL
};

/// `bytes` from code page 932 into *wide, NUL-ended. False when a byte sequence is not
/// code page 932 (a lone lead byte, an unassigned code) or the text is too long: such a
/// name can name no file.
bool WideFromCp932(ByteView bytes, WideText* wide);

/// `count` UTF-16 units into code page 932; a character without a code there becomes "?".
/// Cut past the longest path, never inside a double-byte character.
PathText Cp932FromWide(const wchar_t* wide, std::size_t count);

}  // namespace torvex
