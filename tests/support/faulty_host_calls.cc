/*
 * Each wrapped call asks the shared FaultPlan whether it is hit, then returns a made-up failure
 * without reaching the host or forwards the call, perhaps with fewer bytes. Wrappers given the
 * same plan count in one sequence, so the failing call's number depends on the order of file and
 * console calls together. A fault that does not apply to the call it hits still counts in fired,
 * and the call goes through. Failures made up from an error number go into injected, where a test
 * can compare them with what the program reported.
 */
#include "tests/support/faulty_host_calls.h"

#include <cerrno>

#include "platform/break.h"
#include "platform/posix/console_write.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_system.h"

namespace torvex::testing {

bool FaultPlan::Hits() {
  ++calls;
  bool hits = at > 0 && (calls == at || (from_then_on && calls > at));
  if (fault == HostFault::kInterrupted) {
    // With at 3 and from_then_on, calls 3, 5 and 7 are interrupted while 4 and 6 get through;
    // otherwise a caller that repeats interrupted calls would loop forever.
    hits = hits && !last_interrupted_;
    last_interrupted_ = hits;
  }
  if (hits) ++fired;
  // Raised before the caller forwards, so the break is already pending when the host call is made.
  if (hits && fault == HostFault::kBreak) RaiseBreak();
  return hits;
}

// The plan is held by reference: it must outlive this object, and changes to it apply from the
// next call.
FaultyFileCalls::FaultyFileCalls(FaultPlan& plan) : host_(PosixFileCalls()), plan_(plan) {}

// kOk tells the caller to make the real call after all. A full disk needs `writing`, which Cut and
// Close pass too, while a broken pipe needs `write_call`, which only Write passes.
Failure FaultyFileCalls::FailureFor(bool writing, bool write_call) const {
  int error = 0;
  switch (plan_.fault) {
    case HostFault::kIoError:
      error = EIO;
      break;
    case HostFault::kDiskFull:
      error = writing ? ENOSPC : 0;
      break;
    case HostFault::kBrokenPipe:
      error = write_call ? EPIPE : 0;
      break;
    default:
      break;
  }
  if (error == 0) return kOk;
  const Failure failure = FailureFromErrno(error, writing);
  plan_.injected.insert(failure);
  return failure;
}

HostTransfer FaultyFileCalls::Read(HostFile file, bool device, std::span<std::uint8_t> into) const {
  if (plan_.Hits()) {
    HostTransfer failed;
    // An interruption is told by its flag alone, without a failure number, so nothing goes into
    // injected.
    if (plan_.fault == HostFault::kInterrupted) {
      failed.interrupted = true;
      return failed;
    }
    failed.failure = FailureFor(/*writing=*/false, /*write_call=*/false);
    if (failed.failure != kOk) return failed;
  }
  return host_.Read(file, device, into);
}

HostTransfer FaultyFileCalls::Write(HostFile file, bool device, ByteView bytes) const {
  // Tested before Hits, so writes after the end are neither counted nor able to use up the fault.
  if (plan_.ended) {
    HostTransfer lost;
    lost.failure = kWriteFault;
    return lost;
  }
  if (plan_.Hits()) {
    HostTransfer failed;
    if (plan_.fault == HostFault::kInterrupted) {
      failed.interrupted = true;
      return failed;
    }
    // Of 5 bytes 2 are written. A single byte cannot be halved without writing nothing, so it goes
    // through whole.
    if (plan_.fault == HostFault::kShortWrite && bytes.size() > 1) {
      return host_.Write(file, device, bytes.first(bytes.size() / 2));
    }
    failed.failure = FailureFor(/*writing=*/true, /*write_call=*/true);
    if (failed.failure != kOk) return failed;
  }
  return host_.Write(file, device, bytes);
}

Failure FaultyFileCalls::SetPosition(HostFile file, std::int64_t offset) const {
  if (plan_.Hits()) {
    if (const Failure failure = FailureFor(false, false); failure != kOk) return failure;
  }
  return host_.SetPosition(file, offset);
}

Failure FaultyFileCalls::Size(HostFile file, bool device, std::int64_t* size) const {
  if (plan_.Hits()) {
    if (const Failure failure = FailureFor(false, false); failure != kOk) return failure;
  }
  return host_.Size(file, device, size);
}

Failure FaultyFileCalls::Cut(HostFile file, std::int64_t size, std::int64_t position) const {
  if (plan_.ended) return kWriteFault;
  if (plan_.Hits()) {
    if (const Failure failure = FailureFor(true, false); failure != kOk) return failure;
  }
  return host_.Cut(file, size, position);
}

Failure FaultyFileCalls::Close(HostFile file) const {
  // The descriptor is gone whether the close fails or not.
  const Failure failure = plan_.Hits() ? FailureFor(true, false) : kOk;
  // The real close is made even after an injected failure, so the run does not leak descriptors;
  // the injected failure is the one returned.
  const Failure closed = host_.Close(file);
  return failure != kOk ? failure : closed;
}

// `forward` makes the real write with or without a deadline, so both kinds share one set of
// faults.
template <typename Forward>
ConsoleTransfer FaultyConsoleOutput::Made(ByteView bytes, Forward forward) {
  if (!plan_.Hits()) return forward(bytes);
  int error = 0;
  bool terminal = false;
  switch (plan_.fault) {
    case HostFault::kShortWrite:
      return forward(bytes.size() > 1 ? bytes.first(bytes.size() / 2) : bytes);
    case HostFault::kInterrupted:
      return ConsoleTransferOf(-1, EINTR, false);
    case HostFault::kIoError:
      error = EIO;
      break;
    case HostFault::kDiskFull:
      error = ENOSPC;
      break;
    case HostFault::kBrokenPipe:
      error = EPIPE;
      break;
    // The same error as kIoError, but reported as coming from a terminal, which is what sets the
    // two apart for ConsoleTransferOf.
    case HostFault::kGone:
      error = EIO;
      terminal = true;
      break;
    default:
      return forward(bytes);
  }
  const ConsoleTransfer failed = ConsoleTransferOf(-1, error, terminal);
  plan_.injected.insert(failed.failure);
  return failed;
}

ConsoleTransfer FaultyConsoleOutput::Write(ByteView bytes) {
  // Counted before the fault is chosen, so a write that then fails counts as well.
  if (plan_.files_flushed) ++plan_.blocking_after_flush;
  return Made(bytes, [&](ByteView part) { return output_.Write(part); });
}

ConsoleTransfer FaultyConsoleOutput::WriteWithin(ByteView bytes, ConsoleDeadline deadline) {
  return Made(bytes, [&](ByteView part) { return output_.WriteWithin(part, deadline); });
}

}  // namespace torvex::testing
