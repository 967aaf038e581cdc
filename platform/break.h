// The user's break (Ctrl-C; on POSIX also SIGTERM and SIGHUP). OS-independent: the host's
// signal handler only raises a flag, and the platform's file and console operations poll it
// where they hand bytes on, so the run ends between two operations with the files and the
// console in a known state.
#pragma once

namespace torvex {

struct Host;

/// From now on a break ends the process through `host` with exit code 255 and no report.
void ArmBreak(Host& host);

/// Called by the host's signal handler: async-signal-safe, only raises the flag.
void RaiseBreak();

/// Ends the process (exit code 255) when a break has been raised since the last poll.
void PollBreak();

}  // namespace torvex
