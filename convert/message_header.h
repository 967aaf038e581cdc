// Message headers of the log and their entries in the converted log.
#pragma once

#include "convert/conversion.h"
#include "text/bounded_text.h"

namespace torvex {

/// Whether the line is a message header of the log.
bool IsMessageHeader(const Text& line);

/// Converts the message header in CurLine into its entry; reads the line after it.
void ConvertHeader(Conversion& conversion);

}  // namespace torvex
