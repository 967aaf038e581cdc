#include "runtime/error_stop.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace torvex {
namespace {

// The report names a check site by the index of its source file in this list (from 1) and
// its line. New files that make checked calls go at the end, so numbers never move.
constexpr std::string_view kSourceFiles[] = {
    "app/main.cc",                // 0001
    "app/run.cc",                 // 0002
    "runtime/text_file.cc",       // 0003
    "settings/config_file.cc",    // 0004
    "settings/options.cc",        // 0005
    "settings/usage.cc",          // 0006
    "files/prepare_files.cc",     // 0007
    "convert/line_reader.cc",     // 0008
    "convert/message_header.cc",  // 0009
    "convert/forum_framing.cc",   // 000A
    "convert/id_list.cc",         // 000B
    "convert/conversion.cc",      // 000C
};

bool ends_with_component(std::string_view path, std::string_view tail) {
  if (path.size() < tail.size() || path.substr(path.size() - tail.size()) != tail) return false;
  return path.size() == tail.size() || path[path.size() - tail.size() - 1] == '/';
}

}  // namespace

std::uint16_t SourceFileNumber(std::string_view path) {
  for (std::size_t i = 0; i < std::size(kSourceFiles); ++i) {
    if (ends_with_component(path, kSourceFiles[i])) return static_cast<std::uint16_t>(i + 1);
  }
  return 0;
}

CheckSite CheckSiteOf(const std::source_location& where) {
  return {SourceFileNumber(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

Text RuntimeErrorReport(int failure, CheckSite site) {
  // Failure numbers run from 2 to 255, so three digits always hold them.
  return Join("Runtime error ", ZeroPadded(static_cast<std::uint32_t>(failure), 3), " at ",
              ZeroPadded(site.file, 4, 16), ":", ZeroPadded(site.line, 4, 16), ".\r\n");
}

void EndRun(Host& host, int code, const std::source_location& where) {
  host.files.FlushHandedOn();
  if (const int failure = host.console.Finish(); failure != kOk) {
    RuntimeErrorStop(host, failure, where);
  }
  host.process.Exit(code);
  std::abort();  // Exit never returns; the compiler cannot see through the virtual call
}

void RuntimeErrorStop(Host& host, int failure, const std::source_location& where) {
  const Text report = RuntimeErrorReport(failure, CheckSiteOf(where));
  EndProcess(host, failure, report.view());
}

}  // namespace torvex
