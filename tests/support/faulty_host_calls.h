// The POSIX host's raw calls with faults injected by count, for whole runs on the real file
// layer: a HostFileCalls that forwards to the host's own descriptor calls and a ConsoleOutput
// that forwards to a console's own descriptor writes, each failing its Nth call (once, or
// from N on) in one of the ways a host call fails, or raising a break there.
#pragma once

#include <set>

#include "platform/console_batches.h"
#include "platform/file_batches.h"
#include "platform/host.h"

namespace torvex::testing {

enum class HostFault {
  kNone,
  kIoError,      // EIO: a read or write failure (any call)
  kDiskFull,     // ENOSPC: on a write or a close
  kShortWrite,   // a write takes half of its bytes (at least one)
  kInterrupted,  // EINTR on a read or write: made again
  kBrokenPipe,   // EPIPE on a write
  kGone,         // the console's output has gone away (a hung-up terminal): console only
  kBreak,        // the user's break raised, then the call made as it comes
};

/// Which call fails and how; shared by the wrappers that count against it.
struct FaultPlan {
  HostFault fault = HostFault::kNone;
  int at = 0;  // the call that fails, from 1; 0: none
  bool from_then_on = false;

  int calls = 0;                 // the calls made so far
  int fired = 0;                 // the calls that the fault hit
  std::set<Failure> injected;    // the failure numbers that the fault gave
  bool ended = false;            // the process has ended: no raw call writes or cuts any more
  bool files_flushed = false;    // set by the test when the files' end has come
  int blocking_after_flush = 0;  // console writes without a deadline since the last end

  /// Counts a call; whether the fault hits it. An interruption from N on hits every other
  /// call, so that each interrupted call gets through when it is made again.
  bool Hits();

 private:
  bool last_interrupted_ = false;
};

/// The host's own raw file calls (PosixFileCalls()) with `plan`'s faults.
class FaultyFileCalls final : public HostFileCalls {
 public:
  explicit FaultyFileCalls(FaultPlan& plan);

  HostTransfer Read(HostFile file, bool device, std::span<std::uint8_t> into) const override;
  HostTransfer Write(HostFile file, bool device, ByteView bytes) const override;
  Failure SetPosition(HostFile file, std::int64_t offset) const override;
  Failure Size(HostFile file, bool device, std::int64_t* size) const override;
  Failure Cut(HostFile file, std::int64_t size, std::int64_t position) const override;
  Failure Close(HostFile file) const override;

 private:
  // The fault's failure for call that `writing` or not; 0 when the fault is none of those.
  Failure FailureFor(bool writing, bool write_call) const;

  const HostFileCalls& host_;
  FaultPlan& plan_;
};

/// A console's own raw writes (`output`) with `plan`'s faults.
class FaultyConsoleOutput final : public ConsoleOutput {
 public:
  FaultyConsoleOutput(ConsoleOutput& output, FaultPlan& plan) : output_(output), plan_(plan) {}

  ConsoleTransfer Write(ByteView bytes) override;
  ConsoleTransfer WriteWithin(ByteView bytes, ConsoleDeadline deadline) override;

 private:
  template <typename Forward>
  ConsoleTransfer Made(ByteView bytes, Forward forward);

  ConsoleOutput& output_;
  FaultPlan& plan_;
};

}  // namespace torvex::testing
