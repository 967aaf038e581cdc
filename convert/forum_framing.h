// The frame of a forum visit around the converted messages: the owner ID and dates of the
// log, moves to other home parties dropped, the synthesized forum visit before the first
// message after READNEW, and FORUM>BYE in place of HP>BYE.
#pragma once

#include "convert/conversion.h"

namespace torvex {

/// Runs the framing tests on CurLine before the header test; may write lines, read further
/// lines straight from the input and leave another line (or an empty one) in CurLine. The
/// forum visit is eight lines before the first header after READNEW.
void ApplyForumFraming(Conversion& conversion);

}  // namespace torvex
