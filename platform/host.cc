#include "platform/host.h"

#include <cstdlib>

namespace torvex {

void EndProcess(Host& host, int code, ByteView report) {
  host.files.FlushHandedOn();
  static_cast<void>(host.console.Finish());
  // The last words of a run: written as far as the host takes them.
  if (!report.empty()) static_cast<void>(host.process.WriteStandardOutput(report));
  host.process.Exit(code);
  std::abort();  // Exit never returns; the compiler cannot see through the virtual call
}

}  // namespace torvex
