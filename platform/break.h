// The user's break (Ctrl-C; on POSIX also SIGTERM and SIGHUP). OS-independent: the host's
// signal handler only counts the signal, and the platform's file and console operations poll
// it where they hand bytes on or wait, so the run ends between two operations with the files
// and the console in a known state. The end hands every block to its file first; a second
// signal after that ends the process at once, whatever the console is doing.
#pragma once

#include <csignal>

namespace torvex {

struct Host;

namespace break_state {
/// Set whenever a break or a deadline is raised: the polls test it inline, at every console
/// write and file hand-on, and only then call out.
extern volatile std::sig_atomic_t raised;
}  // namespace break_state

/// From now on a break ends the process through `host` with exit code 255 and no report.
void ArmBreak(Host& host);

/// Called by the host's signal handler: async-signal-safe. Counts the break; a second one,
/// once the end of the process has handed every block to its file, ends the process at once.
void RaiseBreak();

/// What PollBreak does once something was raised.
void ServeRaised();
/// Ends the process (exit code 255) when a break has been raised since the break was armed;
/// otherwise hands on the text whose deadline was raised. A raised break goes first: the
/// ending hands that text on within its own limit, and no hand-on that waits on the console
/// runs once a break is raised.
inline void PollBreak() {
  if (break_state::raised != 0) ServeRaised();
}
/// What PollBreakAlone does once something was raised.
void ServeRaisedBreak();
/// PollBreak for a console that is handing its text on: a raised break ends the process,
/// but a raised deadline waits for the next PollBreak, since the text it would hand on is
/// being handed on already (and a screen must not be refreshed from inside its own drawing).
inline void PollBreakAlone() {
  if (break_state::raised != 0) ServeRaisedBreak();
}

/// Text that waits for a terminal has a deadline: the console names what hands it on, the
/// host's timer raises the deadline (async-signal-safe), and the next poll of the break
/// hands the text on, between two operations as a break is served.
void SetDeadlineFlush(void (*flush)(void* context), void* context);
/// Forgets the flush when it is `context`'s.
void ClearDeadlineFlush(void* context);
void RaiseDeadline();
/// Whether the host raises deadlines: set once its timer signal has a handler. Without it
/// text for a terminal is handed on at once.
bool DeadlinesRaised();
void EnableDeadlines();

}  // namespace torvex
