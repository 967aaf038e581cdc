// POSIX only: parameters, environment, date, standard output, exit, signals.
#pragma once

#include "platform/host.h"
#include "platform/posix/drive_map.h"
#include "platform/process_rules.h"

namespace torvex {

class PosixProcess final : public Process, private HostArguments {
 public:
  /// Each argument after the program name is one parameter (platform/process_rules.h);
  /// `drives` translates the host PATH. Both must outlive the process object.
  PosixProcess(int argc, char** argv, const PosixDriveMap& drives);

  int ParameterCount() override;
  Parameter ParameterText(int index) override;
  PathText EnvironmentValue(ByteView name) override;
  Date TodayDate() override;
  Failure WriteStandardOutput(ByteView bytes) override;
  [[noreturn]] void Exit(int code) override;

 private:
  int ArgumentCount() override;
  ByteView ArgumentBytes(int index) override;

  int argc_;
  char** argv_;
  const PosixDriveMap& drives_;
};

}  // namespace torvex
