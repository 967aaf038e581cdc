// POSIX only: parameters, environment, date, standard output, exit, signals.
#pragma once

#include "platform/host.h"
#include "platform/posix/drive_map.h"

namespace torvex {

class PosixProcess final : public Process {
 public:
  /// `drives` translates the host PATH; it must outlive the process object.
  PosixProcess(int argc, char** argv, const PosixDriveMap& drives);

  int ParameterCount() override;
  Parameter ParameterText(int index) override;
  PathText EnvironmentValue(ByteView name) override;
  /// The local date; with SOURCE_DATE_EPOCH set, the UTC date of that epoch.
  Date TodayDate() override;
  int WriteStandardOutput(ByteView bytes) override;
  [[noreturn]] void Exit(int code) override;

 private:
  int argc_;
  char** argv_;
  const PosixDriveMap& drives_;
};

}  // namespace torvex
