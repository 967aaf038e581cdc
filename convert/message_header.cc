#include "convert/message_header.h"

namespace torvex {

bool IsMessageHeader(const Text& /*line*/) {
  // Headers are not recognized yet; every line is copied.
  return false;
}

void ConvertHeader(Conversion& /*conversion*/) {}

}  // namespace torvex
