// Bytes as strings and strings as bytes. Tests write the bytes they expect as std::string
// literals and compare what the program leaves as std::string, so that a failure shows both
// sides the same way.
#pragma once

#include <string>
#include <string_view>

#include "text/bounded_text.h"

namespace torvex::testing {

/// The bytes as a string.
inline std::string Str(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }
template <int N>
std::string Str(const BoundedText<N>& text) {
  return std::string(text.chars());
}

/// The bytes of `text`; they live as long as the characters `text` views.
inline ByteView Bytes(std::string_view text) { return Text::AsBytes(text); }

}  // namespace torvex::testing
