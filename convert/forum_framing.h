// The frame of a forum visit around the converted messages.
#pragma once

#include "convert/conversion.h"

namespace torvex {

/// Runs the framing tests on CurLine before the header test; may write lines, read further
/// lines and leave another line in CurLine.
void ApplyForumFraming(Conversion& conversion);

}  // namespace torvex
