#include "platform/host.h"

#include <cstdlib>

namespace torvex {

void EndProcess(Host& host, int code, ByteView report) {
  host.console.Finish();
  host.files.FlushHandedOn();
  if (!report.empty()) host.process.WriteStandardOutput(report);
  host.process.Exit(code);
  std::abort();  // Exit never returns; the compiler cannot see through the virtual call
}

}  // namespace torvex
