// Console lines: every console write is checked, and the report names the caller's line.
#pragma once

#include <initializer_list>
#include <source_location>

#include "platform/host.h"
#include "runtime/error_stop.h"
#include "text/bounded_text.h"

namespace torvex {

/// Writes `line` and a line end to the console output.
inline void WriteConsoleLine(Host& host, ByteView line,
                             const std::source_location& where = std::source_location::current()) {
  CheckFailure(host, host.console.WriteLine(line), where);
}
template <int N>
void WriteConsoleLine(Host& host, const BoundedText<N>& line,
                      const std::source_location& where = std::source_location::current()) {
  WriteConsoleLine(host, line.view(), where);
}
/// Writes the pieces one after another and a line end: a line that shows a path shows it
/// whole, however long.
inline void WriteConsoleLine(Host& host, std::initializer_list<ByteView> pieces,
                             const std::source_location& where = std::source_location::current()) {
  for (const ByteView piece : pieces) CheckFailure(host, host.console.Write(piece), where);
  CheckFailure(host, host.console.EndLine(), where);
}

}  // namespace torvex
