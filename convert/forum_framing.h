// The frame of a forum visit around the converted messages: the owner ID and dates of the
// log, moves to other home parties dropped, the synthesized forum visit before the first
// message after READNEW, and FORUM>BYE in place of HP>BYE.
#pragma once

#include "convert/conversion.h"

namespace torvex {

/// Runs the framing tests on CurLine before the header test; may write lines, read further
/// lines straight from the input and leave another line (or an empty one) in CurLine.
void ApplyForumFraming(Conversion& conversion);

/// The eight lines of the forum visit, before the header that stands in CurLine.
void WriteForumPrologue(Conversion& conversion);

}  // namespace torvex
