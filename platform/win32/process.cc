#include "platform/win32/process.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "platform/break.h"
#include "platform/drive_map.h"
#include "platform/process_rules.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"

namespace torvex {
namespace {

Date local_date() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  Date date;
  date.year = now.wYear;
  date.month = now.wMonth;
  date.day = now.wDay;
  return date;
}

// The thread that runs the program, whose waiting file call a break cancels.
HANDLE run_thread = nullptr;

// Raises the break and cancels a read or write the run waits in (a pipe's reader that takes
// nothing), so the file or console operation sees ERROR_OPERATION_ABORTED and serves it.
void raise_break() {
  RaiseBreak();
  if (run_thread != nullptr) CancelSynchronousIo(run_thread);
}

// The console's control events. The handler runs on a thread of its own: it only raises the
// break, which the run serves between two operations. Closing the window ends the process
// when the handler returns, so that one waits for the run to end first.
BOOL WINAPI on_control_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      raise_break();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      raise_break();
      Sleep(5000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Win32Process::Win32Process() : Win32Process(GetCommandLineW()) {}

Win32Process::Win32Process(const wchar_t* command_line) {
  arguments_ = CommandLineToArgvW(command_line, &argc_);
  if (arguments_ == nullptr) argc_ = 0;
}

Win32Process::~Win32Process() {
  if (arguments_ != nullptr) LocalFree(arguments_);
}

int Win32Process::ParameterCount() { return CountParameters(*this); }

Parameter Win32Process::ParameterText(int index) { return NthParameter(*this, index); }

int Win32Process::ArgumentCount() { return argc_ > 1 ? argc_ - 1 : 0; }

ByteView Win32Process::ArgumentBytes(int index) {
  // The whole argument, however long: the parameter rule trims and cuts it afterwards.
  const std::size_t length =
      Cp932FromWide(arguments_[index], std::wcslen(arguments_[index]), argument_bytes_);
  return ByteView(argument_bytes_, length);
}

PathText Win32Process::EnvironmentValue(ByteView name) {
  WideText wide_name;
  if (name.empty() || !WideFromCp932(name, &wide_name)) return PathText();
  for (int i = 0; i < wide_name.length; ++i) {
    if (wide_name.chars[i] == L'=') return PathText();
  }
  static WideText value;
  const DWORD length = GetEnvironmentVariableW(wide_name.chars, value.chars, kMaxWide);
  if (length == 0 || length >= static_cast<DWORD>(kMaxWide)) return PathText();
  if (!(PathText(name) == "PATH")) {
    return Cp932TextFromWide<PathText::kCapacity>(value.chars, length);
  }
  // The search path entry by entry: an entry without an exact form names no directory and
  // is left out, as is one that does not fit whole, and the others still count.
  PathText joined;
  for (DWORD start = 0; start <= length;) {
    DWORD end = start;
    while (end < length && value.chars[end] != L';') ++end;
    bool exact = false;
    const PathText entry =
        Cp932TextFromWide<PathText::kCapacity>(value.chars + start, end - start, &exact);
    if (exact) AppendSearchDirectory(joined, entry);
    start = end + 1;
  }
  return joined;
}

Date Win32Process::TodayDate() {
  return TodayDateOf(EnvironmentValue(Text::AsBytes("SOURCE_DATE_EPOCH")).view(), local_date);
}

Failure Win32Process::WriteStandardOutput(ByteView bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return kWriteFault;  // none to write to
  return WriteWhole(bytes, [out](ByteView rest, std::size_t* took) -> Failure {
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(rest.size(), MAXDWORD));
    if (!WriteFile(out, rest.data(), count, &written, nullptr)) {
      return FailureFromWin32(GetLastError(), /*writing=*/true);
    }
    *took = written;
    return kOk;
  });
}

void Win32Process::Exit(int code) { ExitProcess(static_cast<UINT>(code)); }

void InstallBreakHandlers() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_control_event, TRUE);
}

}  // namespace torvex
