#include "convert/forum_framing.h"

namespace torvex {

void ApplyForumFraming(Conversion& /*conversion*/) {
  // No framing line is recognized yet: every line reaches the header test as it was read.
}

}  // namespace torvex
