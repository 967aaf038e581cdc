// Message headers of the log and their entries in the converted log.
#pragma once

#include <cstdint>

#include "convert/conversion.h"
#include "text/bounded_text.h"

namespace torvex {

/// Whether the line is a message header: a digit first, and the first "[9", "/" and ":" of
/// the line at columns 6, 9 and 18.
bool IsMessageHeader(ByteView line);
inline bool IsMessageHeader(const Text& line) { return IsMessageHeader(line.view()); }

/// Converts the header in CurLine into its entry, with a placeholder entry before it for
/// every number missing since the last one; reads and writes the line after it.
void ConvertHeader(Conversion& conversion);

/// The message number that `text` names from column `start` on: three digits, or empty when
/// the part begins with "^" or none of its first five bytes is a digit.
BoundedText<3> ExtractRefNumber(ByteView text, int start);

}  // namespace torvex
