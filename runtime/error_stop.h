// The run-time error stop: the end of a run after a checked operation failed.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

/// The place of a check as the report names it: a number for the source file and the line.
struct CheckSite {
  std::uint16_t file = 0;
  std::uint16_t line = 0;
};

/// The file number comes from the table in error_stop.cc (0 for a file it does not list);
/// the line is the line of the check, cut to 16 bits.
CheckSite CheckSiteOf(const std::source_location& where);
/// The number of a source file by its path's trailing "folder/file"; 0 when not listed.
std::uint16_t SourceFileNumber(std::string_view path);

/// "Runtime error " + three digits + " at " + XXXX:YYYY + "." + CR LF.
Text RuntimeErrorReport(int failure, CheckSite site);

/// Hands on the console output, writes the report to the standard output and ends the
/// process with `failure` as its exit code. Bytes collected in a file's block and not yet
/// handed on are lost; every block handed on reaches its file.
[[noreturn]] void RuntimeErrorStop(Host& host, int failure, const std::source_location& where);

/// Ends the run with `code` (0 after a normal run, 1 after the usage screen): every block
/// handed on reaches its file, then the console its last text. A console that cannot take it
/// turns the end into the run-time error stop with the console's failure number, reported at
/// `where`: a failed console write is never a success.
[[noreturn]] void EndRun(Host& host, int code,
                         const std::source_location& where = std::source_location::current());

/// The stop for a failed checked operation; nothing when `failure` is 0.
inline void CheckFailure(Host& host, int failure,
                         const std::source_location& where = std::source_location::current()) {
  if (failure != kOk) RuntimeErrorStop(host, failure, where);
}

}  // namespace torvex
