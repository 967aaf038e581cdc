// Windows only: parameters, environment, date, standard output, exit, the break.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/process_rules.h"
#include "platform/win32/text.h"

namespace torvex {

class Win32Process final : public Process, private HostArguments {
 public:
  /// The parameters come from the host's own command line (GetCommandLineW), split as the
  /// C runtime splits it, so a quoted "My Logs\HP.LOG" is one argument; each argument is
  /// converted to code page 932 exactly (a character without an exact form becomes "?", so
  /// the option keeps its letter and its name names no file) and is one parameter
  /// (platform/process_rules.h); the program name is not a parameter.
  Win32Process();
  /// The parameters of `command_line` instead, program name first.
  explicit Win32Process(const wchar_t* command_line);
  ~Win32Process() override;
  Win32Process(const Win32Process&) = delete;
  Win32Process& operator=(const Win32Process&) = delete;

  int ParameterCount() override;
  Parameter ParameterText(int index) override;
  /// The host variable converted to code page 932 exactly, as the parameters are; "PATH" is
  /// Windows' own, already a list of drive paths separated by ";", of which those without
  /// an exact form, and those that do not fit whole, are left out.
  PathText EnvironmentValue(ByteView name) override;
  Date TodayDate() override;
  Failure WriteStandardOutput(ByteView bytes) override;
  [[noreturn]] void Exit(int code) override;

 private:
  int ArgumentCount() override;
  ByteView ArgumentBytes(int index) override;

  /// The arguments as CommandLineToArgvW splits them, the program name first; they live as
  /// long as the process object.
  wchar_t** arguments_ = nullptr;
  int argc_ = 0;
  /// One argument in code page 932: the command line holds at most 32767 UTF-16 units, each
  /// at most two bytes there.
  std::uint8_t argument_bytes_[2 * kMaxWide];
};

/// Ctrl-C, Ctrl-Break and the closing of the console window raise the break
/// (platform/break.h).
void InstallBreakHandlers();

}  // namespace torvex
