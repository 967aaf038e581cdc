#include "platform/break.h"

#include <csignal>

#include "platform/host.h"

namespace torvex {
namespace {

volatile std::sig_atomic_t break_raised = 0;
Host* break_host = nullptr;

}  // namespace

void ArmBreak(Host& host) { break_host = &host; }

void RaiseBreak() { break_raised = 1; }

void PollBreak() {
  if (break_raised == 0 || break_host == nullptr) return;
  // One-shot: the ending itself writes through the operations that poll.
  Host* host = break_host;
  break_host = nullptr;
  break_raised = 0;
  EndProcess(*host, 255);
}

}  // namespace torvex
