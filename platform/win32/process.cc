#include "platform/win32/process.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cwchar>

#include "platform/break.h"
#include "platform/drive_map.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"

namespace torvex {
namespace {

// SOURCE_DATE_EPOCH as seconds; false when it is not a whole decimal number.
bool parse_epoch(const Text& text, std::int64_t* when) {
  if (text.empty()) return false;
  std::int64_t seconds = 0;
  int at = 1;
  const bool negative = text[1] == '-';
  if (negative) ++at;
  if (at > text.length()) return false;
  for (; at <= text.length(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    if (seconds > (INT64_MAX - 9) / 10) return false;
    seconds = seconds * 10 + (text[at] - '0');
  }
  *when = negative ? -seconds : seconds;
  return true;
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

Win32Process::Win32Process() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return;
  for (int a = 1; a < argc && count_ < kMaxParameters; ++a) {
    // An argument that fills a parameter was cut there, and is then longer than any
    // option's path: it names no file.
    const Parameter argument =
        Cp932TextFromWide<Parameter::kCapacity>(argv[a], std::wcslen(argv[a]));
    int at = 1;
    while (at <= argument.length() && count_ < kMaxParameters) {
      while (at <= argument.length() && argument[at] <= 0x20) ++at;
      if (at > argument.length()) break;
      const int start = at;
      while (at <= argument.length() && argument[at] > 0x20) ++at;
      parameters_[count_++] =
          Parameter(ByteView(argument.data() + start - 1, static_cast<std::size_t>(at - start)));
    }
  }
  LocalFree(argv);
}

int Win32Process::ParameterCount() { return count_; }

Parameter Win32Process::ParameterText(int index) {
  return index >= 1 && index <= count_ ? parameters_[index - 1] : Parameter();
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
  std::int64_t when = 0;
  Date date;
  if (parse_epoch(EnvironmentValue(Text::AsBytes("SOURCE_DATE_EPOCH")), &when)) {
    // Days since 1970-01-01 into a civil date (proleptic Gregorian, UTC).
    std::int64_t days = when / 86400 - (when % 86400 < 0 ? 1 : 0);
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    date.year = static_cast<std::uint16_t>(year);
    date.month = static_cast<std::uint16_t>(month);
    date.day = static_cast<std::uint16_t>(day);
    return date;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  date.year = now.wYear;
  date.month = now.wMonth;
  date.day = now.wDay;
  return date;
}

int Win32Process::WriteStandardOutput(ByteView bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return kWriteFault;  // none to write to
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD took = 0;
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &took,
                   nullptr)) {
      return FailureFromWin32(GetLastError(), /*writing=*/true);
    }
    if (took == 0) return kDiskFull;
    done += took;
  }
  return kOk;
}

void Win32Process::Exit(int code) { ExitProcess(static_cast<UINT>(code)); }

void InstallBreakHandlers() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_control_event, TRUE);
}

}  // namespace torvex
