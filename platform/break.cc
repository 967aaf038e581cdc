#include "platform/break.h"

#include <csignal>
#include <cstdlib>

#include "platform/host.h"

namespace torvex {

volatile std::sig_atomic_t break_state::raised = 0;

namespace {

volatile std::sig_atomic_t breaks_raised = 0;
volatile std::sig_atomic_t deadline_raised = 0;
void (*deadline_flush)(void*) = nullptr;
void* deadline_context = nullptr;
bool deadlines_enabled = false;
volatile std::sig_atomic_t files_ended = 0;
Host* break_host = nullptr;

// The end after a break: files first, then the console gets what it takes within about a
// second; exit code 255, no report.
[[noreturn]] void end_after_break(Host& host) {
  host.files.FlushHandedOn();
  files_ended = 1;
  // A second break that came while the files were being written ends the process now.
  if (breaks_raised > 1) std::_Exit(kBreakExitCode);
  host.console.FinishPromptly();
  host.process.Exit(kBreakExitCode);
  std::abort();  // Exit never returns; the compiler cannot see through the virtual call
}

}  // namespace

void ArmBreak(Host& host) {
  breaks_raised = 0;
  files_ended = 0;
  break_host = &host;
}

void RaiseBreak() {
  // The files are complete: nothing is left that a second break could lose.
  if (breaks_raised > 0 && files_ended != 0) std::_Exit(kBreakExitCode);
  breaks_raised = breaks_raised + 1;
  break_state::raised = 1;
}

void ServeRaisedBreak() {
  if (breaks_raised == 0 || break_host == nullptr) return;
  // One-shot: the ending itself writes through the operations that poll.
  Host* host = break_host;
  break_host = nullptr;
  end_after_break(*host);
}

void ServeRaised() {
  // Cleared before the flags are read: a signal from now on raises it again.
  break_state::raised = 0;
  if (breaks_raised != 0) {
    // A break goes before a deadline: the deadline's hand-on waits as long as the console
    // takes, and a console that takes nothing would keep the break from being served. The
    // ending hands the waiting text on within its own limit. Without a host the ending is
    // under way already, and its files must not wait on the console either.
    ServeRaisedBreak();
    return;
  }
  if (deadline_raised != 0 && deadline_flush != nullptr) {
    deadline_raised = 0;
    deadline_flush(deadline_context);
  }
  // A deadline with nothing to flush yet waits for the next poll that has one.
  if (deadline_raised != 0) break_state::raised = 1;
}

void SetDeadlineFlush(void (*flush)(void* context), void* context) {
  deadline_flush = flush;
  deadline_context = context;
}

void ClearDeadlineFlush(void* context) {
  if (deadline_context == context) SetDeadlineFlush(nullptr, nullptr);
}

void RaiseDeadline() {
  deadline_raised = 1;
  break_state::raised = 1;
}

bool DeadlinesRaised() { return deadlines_enabled; }

void EnableDeadlines() { deadlines_enabled = true; }

}  // namespace torvex
