// Windows only: parameters, environment, date, standard output, exit, the break.
#pragma once

#include "platform/host.h"

namespace torvex {

class Win32Process final : public Process {
 public:
  /// The parameters are the host's own command line (GetCommandLineW) split as the C
  /// runtime splits it, each argument converted to code page 932 exactly (a character
  /// without an exact form becomes "?", so the option keeps its letter and its name names no
  /// file) and split further at bytes of 20h and below, as on DOS; the program name is not a
  /// parameter.
  Win32Process();

  int ParameterCount() override;
  Parameter ParameterText(int index) override;
  /// The host variable converted to code page 932 exactly, as the parameters are; "PATH" is
  /// Windows' own, already a list of drive paths separated by ";", of which those without
  /// an exact form, and those that do not fit whole, are left out.
  PathText EnvironmentValue(ByteView name) override;
  /// The local date; with SOURCE_DATE_EPOCH set, the UTC date of that epoch.
  Date TodayDate() override;
  int WriteStandardOutput(ByteView bytes) override;
  [[noreturn]] void Exit(int code) override;

 private:
  static constexpr int kMaxParameters = 128;
  /// The parameters, split once at the start into fixed storage.
  Parameter parameters_[kMaxParameters];
  int count_ = 0;
};

/// Ctrl-C, Ctrl-Break and the closing of the console window raise the break
/// (platform/break.h).
void InstallBreakHandlers();

}  // namespace torvex
