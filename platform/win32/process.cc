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
#include "platform/win32/console.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"
#include "text/sjis_literal.h"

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
// A break was raised: the end it leads to does not wait for a key.
volatile LONG break_seen = 0;
// An end waits for its key, and ends the process with this code when the console goes.
volatile LONG waiting_for_key = 0;
volatile LONG waiting_exit_code = 0;

// Raises the break and cancels a read or write the run waits in (a pipe's reader that takes
// nothing), so the file or console operation sees ERROR_OPERATION_ABORTED and serves it.
void raise_break() {
  break_seen = 1;
  RaiseBreak();
  if (run_thread != nullptr) CancelSynchronousIo(run_thread);
}

// The console's control events. The handler runs on a thread of its own: it only raises the
// break, which the run serves between two operations. Closing the window ends the process
// when the handler returns, so that one waits for the run to end first.
BOOL WINAPI on_control_event(DWORD event) {
  // The wait for a key is the last thing the process does: nothing is left to serve.
  if (waiting_for_key != 0) ExitProcess(static_cast<UINT>(waiting_exit_code));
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

bool is_blank(wchar_t unit) { return unit <= L' '; }

// The argument that the options take as the log: the first one that is not left empty by
// the parameter rule and starts with neither "-" nor "/"; 0 for none.
int log_argument(wchar_t* const* arguments, int count) {
  for (int i = 1; i < count; ++i) {
    const wchar_t* start = arguments[i];
    while (*start != L'\0' && is_blank(*start)) ++start;
    if (*start == L'\0') continue;
    if (*start != L'-' && *start != L'/') return i;
  }
  return 0;
}

// Makes the folder of `*argument` (a path with "\" or "/" in it) the current directory
// and points `*argument` at the name after it; leaves both when there is no folder, no name
// after it, or the folder cannot be made current.
void enter_folder_of(wchar_t** argument) {
  wchar_t* path = *argument;
  while (*path != L'\0' && is_blank(*path)) ++path;
  wchar_t* name = nullptr;
  for (wchar_t* unit = path; *unit != L'\0'; ++unit) {
    if (*unit == L'\\' || *unit == L'/') name = unit + 1;
  }
  if (name == nullptr) return;
  const wchar_t* rest = name;
  while (*rest != L'\0' && is_blank(*rest)) ++rest;
  if (*rest == L'\0') return;
  // The folder with its closing separator, which keeps a root ("C:\", "\") a root.
  const wchar_t saved = *name;
  *name = L'\0';
  const bool entered = SetCurrentDirectoryW(path) != 0;
  *name = saved;
  if (entered) *argument = name;
}

// A key that only changes the next one (Shift, Ctrl, Alt, the Windows keys, the locks).
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

void wait_for_key_on(HANDLE input) {
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) {
    std::uint8_t byte = 0;
    DWORD got = 0;
    static_cast<void>(ReadFile(input, &byte, 1, &got, nullptr));
    return;
  }
  FlushConsoleInputBuffer(input);
  SetConsoleMode(input, 0);  // no line editing, no echo, Ctrl-C read as a key
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  SetConsoleMode(input, mode);
}

}  // namespace

Win32Process::Win32Process() : Win32Process(GetCommandLineW(), ConsoleProcessCount() == 1) {}

Win32Process::Win32Process(const wchar_t* command_line, bool own_window) : own_window_(own_window) {
  arguments_ = CommandLineToArgvW(command_line, &argc_);
  if (arguments_ == nullptr) argc_ = 0;
  if (!own_window_) return;
  if (const int log = log_argument(arguments_, argc_); log != 0) enter_folder_of(&arguments_[log]);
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

void Win32Process::Exit(int code) {
  if (own_window_ && break_seen == 0) {
    waiting_exit_code = code;
    waiting_for_key = 1;
    WaitForKeyAtEnd();
  }
  ExitProcess(static_cast<UINT>(code));
}

void InstallBreakHandlers() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_control_event, TRUE);
}

int ConsoleProcessCount() {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(L"TORVEX_CONSOLE_PROCESSES", value, 16);
  if (length > 0 && length < 16) {
    int count = 0;
    for (DWORD i = 0; i < length; ++i) {
      if (value[i] < L'0' || value[i] > L'9') return 0;
      count = count * 10 + (value[i] - L'0');
    }
    return count;
  }
  DWORD processes[2];
  return static_cast<int>(GetConsoleProcessList(processes, 2));
}

void WaitForKeyAtEnd() {
  {
    // A console of its own, bound as the direct console of the run was; the run's console
    // has finished, and its text stands above the cursor.
    Win32Console console;
    static_cast<void>(console.WriteLine(Sjis<"何かキーを押すと終了します">()));
    static_cast<void>(console.Finish());
  }
  wait_for_key_on(GetStdHandle(STD_INPUT_HANDLE));
}

}  // namespace torvex
