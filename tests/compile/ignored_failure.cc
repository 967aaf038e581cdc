// Compiled, never run, by tests/check_ignored_failure.sh: a caller that drops the failure
// number of a host call must not compile with -Werror, one that discards it on purpose must.
#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

void DeleteTheBackup(Host& host, ByteView name) {
#ifdef TORVEX_DISCARD_ON_PURPOSE
  static_cast<void>(host.files.Delete(name));
  static_cast<void>(host.console.Write(name));
  static_cast<void>(host.process.WriteStandardOutput(name));
#elif defined(TORVEX_IGNORE_CONSOLE)
  host.console.Write(name);
#elif defined(TORVEX_IGNORE_PROCESS)
  host.process.WriteStandardOutput(name);
#else
  host.files.Delete(name);
#endif
}

}  // namespace torvex
