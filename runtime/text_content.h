// What the start of a text file says about how it was written: in UTF-8 rather than in
// Shift-JIS, and with lines ended by LF alone rather than by CR LF. Both are judged from the
// first 64 KiB of the file, looked at without consuming them.
#pragma once

#include <cstddef>
#include <source_location>

#include "runtime/text_file.h"
#include "text/bounded_text.h"

namespace torvex {

/// The bytes at the start of a file that its content is judged by.
inline constexpr std::size_t kJudgedBytes = kMaxReadAhead;

/// Whether `bytes` are UTF-8 text: well-formed UTF-8 holding at least one character of two
/// bytes or more (a byte-order mark counts), so that ASCII alone is not. `cut` says that the
/// text goes on behind the bytes, so a character that the end cuts counts when its bytes so
/// far are well-formed. Shift-JIS text is never UTF-8 once it holds a double-byte character
/// with a lead byte of 81h-9Fh, which UTF-8 only has as a continuation byte.
bool IsUtf8Text(ByteView bytes, bool cut);

struct TextContent {
  bool utf8 = false;          // the bytes are UTF-8 text
  bool lf_line_ends = false;  // they hold an LF and no CR
};

/// Judges the first kJudgedBytes of `start`, the first bytes of a file up to its end or its
/// first Ctrl-Z; `cut` as for IsUtf8Text.
TextContent JudgeContent(ByteView start, bool cut);

/// Judges the open file from its next kJudgedBytes, consuming nothing (a checked read). Bytes
/// behind a Ctrl-Z are no part of the file's text: they are never read, so they are not
/// judged either, and the text ends at the Ctrl-Z.
TextContent LookAtContent(TextFile& file,
                          std::source_location where = std::source_location::current());

}  // namespace torvex
