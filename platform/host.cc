#include "platform/host.h"

#include <cstdlib>

#include "platform/break.h"

namespace torvex {

void EndProcess(Host& host, int code, ByteView report) {
  host.files.FlushHandedOn();
  static_cast<void>(host.console.Finish());
  if (!report.empty()) host.process.WriteStandardOutput(report);
  host.process.Exit(code);
  std::abort();  // Exit never returns; the compiler cannot see through the virtual call
}

void EndAfterBreak(Host& host) {
  host.files.FlushHandedOn();
  MarkFilesEnded();
  host.console.FinishPromptly();
  host.process.Exit(kBreakExitCode);
  std::abort();
}

}  // namespace torvex
