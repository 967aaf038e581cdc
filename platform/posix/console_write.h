// POSIX only: a console's raw write to its descriptor, as both POSIX hosts' consoles make it.
#pragma once

#include <sys/types.h>

#include "platform/console_batches.h"

namespace torvex {

/// What a write(2) that returned `wrote` did, `error` being its errno. On a terminal
/// (`terminal`), a write that finds the terminal gone (its line hung up) says so.
ConsoleTransfer ConsoleTransferOf(ssize_t wrote, int error, bool terminal);

/// One write(2) of `bytes` to `fd`.
ConsoleTransfer WriteToConsole(int fd, ByteView bytes, bool terminal);

}  // namespace torvex
