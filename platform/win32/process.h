// Windows only: parameters, environment, date, standard output, exit, the break, and the
// start from Explorer.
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
  ///
  /// Started from Explorer (a double-click, or a file dropped onto the program), the process
  /// is the only one in the console window it made (ConsoleProcessCount() is 1): then the
  /// start is as `own_window` below says.
  Win32Process();
  /// The parameters of `command_line` instead, program name first. With `own_window` the
  /// process runs in a console window of its own, as a start from Explorer makes it: when
  /// the log (the first argument that is no option) has a folder, that folder becomes the
  /// current directory and the log's parameter is its name alone, so that the ID list, the
  /// configuration and the output are those beside the log, and the console names the files
  /// as a run started in that folder names them; and every end but a break waits for a key
  /// (WaitForKeyAtEnd). A folder that cannot be made current leaves both as they are.
  explicit Win32Process(const wchar_t* command_line, bool own_window = false);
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
  /// In a window of its own, a key waits first (WaitForKeyAtEnd), but after a break: that
  /// is the user asking to stop, and asking again would be one key too many.
  [[noreturn]] void Exit(int code) override;

 private:
  int ArgumentCount() override;
  ByteView ArgumentBytes(int index) override;

  /// The arguments as CommandLineToArgvW splits them, the program name first; they live as
  /// long as the process object.
  wchar_t** arguments_ = nullptr;
  int argc_ = 0;
  bool own_window_ = false;
  /// One argument in code page 932: the command line holds at most 32767 UTF-16 units, each
  /// at most two bytes there.
  std::uint8_t argument_bytes_[2 * kMaxWide];
};

/// Ctrl-C, Ctrl-Break and the closing of the console window raise the break
/// (platform/break.h); while an end waits for its key, Ctrl-Break and the closing end the
/// process at once, with the code the end was for.
void InstallBreakHandlers();

/// How many processes are attached to this process's console: 1 when the process made the
/// console window itself, as a start from Explorer does, 2 or more from a command prompt, 0
/// without a console. TORVEX_CONSOLE_PROCESSES set to a number stands in for the count, so
/// that runs without a console window (those of the tests under wine) can be started either
/// way.
int ConsoleProcessCount();

/// Writes the line "何かキーを押すと終了します" ("press any key to end") on the direct
/// console, in Shift-JIS as all console text, then waits for a key on the standard
/// input: a key pressed in the console window (keys typed before the line are dropped, and
/// Ctrl-C is a key like the others), or a byte, the end or a failure of a file or a pipe.
/// A console whose input is gone ends the wait at once.
void WaitForKeyAtEnd();

}  // namespace torvex
