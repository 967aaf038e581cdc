// The process rules every host follows, written once: which parameters the host's arguments
// give, which date a run takes, and when the standard output has taken a write. This file is
// OS-independent: the hosts make the raw calls (argv or the Windows command line, the
// environment, the clock, the write) and hand what they give to the rules here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/host.h"

namespace torvex {

/// The host's arguments after the program name, each as bytes (argv; on Windows the
/// command line split as the C runtime splits it, in code page 932).
class HostArguments {
 public:
  /// How many arguments follow the program name.
  virtual int ArgumentCount() = 0;
  /// Argument `index` (1 to ArgumentCount()); the bytes stay valid until the next call.
  virtual ByteView ArgumentBytes(int index) = 0;

 protected:
  ~HostArguments() = default;
};

/// The parameter that one host argument gives: its bytes without those of 20h and below at
/// either end, cut past the longest path (a Parameter holds a path whole); empty when nothing
/// is left, and then the argument is no parameter.
Parameter ParameterOfArgument(ByteView argument);

/// Process::ParameterCount: how many of the arguments are parameters. There is no cap.
int CountParameters(HostArguments& arguments);
/// Process::ParameterText: parameter `index` (from 1), empty beyond the count.
Parameter NthParameter(HostArguments& arguments, int index);

/// The seconds since 1970-01-01 00:00 UTC that a value of SOURCE_DATE_EPOCH names: decimal
/// digits alone (no sign, no blank, not empty) within 64 bits; nothing for any other value.
std::optional<std::int64_t> EpochOfText(ByteView value);

/// A day of the proleptic Gregorian calendar.
struct CivilDay {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

/// The day that lies `days` days after 1970-01-01 (before it when negative).
CivilDay CivilDayOf(std::int64_t days);

/// Process::TodayDate: the UTC date of the epoch that `source_date_epoch` (the value of
/// SOURCE_DATE_EPOCH, empty when it is not set) names, so that a run can be reproduced;
/// otherwise, and for an epoch past the last year a Date holds (65535), `local_date()`, the
/// host's local date, which is not asked for when the epoch counts.
Date TodayDateOf(ByteView source_date_epoch, Date (*local_date)());

/// Process::WriteStandardOutput: hands `bytes` to the host's write until it has taken them
/// all. `write_some(rest, &took)` writes from the start of `rest` and returns a failure
/// number, having set `took` to the bytes it took; one that takes none without a failure
/// fails with 29 (kWriteFault), as it would take none again.
template <typename WriteSome>
Failure WriteWhole(ByteView bytes, WriteSome write_some) {
  while (!bytes.empty()) {
    std::size_t took = 0;
    const Failure failure = write_some(bytes, &took);
    if (failure != kOk) return failure;
    if (took == 0 || took > bytes.size()) return kWriteFault;
    bytes = bytes.subspan(took);
  }
  return kOk;
}

}  // namespace torvex
