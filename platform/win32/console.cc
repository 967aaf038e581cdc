#include "platform/win32/console.h"

#include <windows.h>

#include "platform/break.h"
#include "platform/win32/errors.h"

namespace torvex {
namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// TORVEX_CONSOLE_STREAM=1: a console window gets every write at once.
bool stream_only() {
  wchar_t value[2];
  return GetEnvironmentVariableW(L"TORVEX_CONSOLE_STREAM", value, 2) == 1 && value[0] == L'1';
}

}  // namespace

Win32Console::Win32Console() : as_screen_(!stream_only()) {
  const HANDLE window =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (WindowConsole::IsWindow(window)) {
    BindOutput(window, true);
    return;
  }
  if (usable(window)) CloseHandle(window);
  BindOutput(GetStdHandle(STD_ERROR_HANDLE), false);
}

Win32Console::Win32Console(void* output, bool as_screen) : as_screen_(as_screen) {
  BindOutput(output, false);
}

Win32Console::~Win32Console() {
  static_cast<void>(Finish());
  if (owns_output_) CloseHandle(output_);
}

void Win32Console::BindOutput(void* output, bool owns_output) {
  output_ = output;
  owns_output_ = owns_output;
  if (WindowConsole::IsWindow(output)) {
    window_.Bind(output, as_screen_);
    bound_ = &window_;
  } else {
    redirected_.Bind(output);
    bound_ = &redirected_;
  }
}

Failure Win32Console::Write(ByteView text) {
  PollBreak();
  return bound_->Write(text);
}

Failure Win32Console::EndLine() {
  PollBreak();
  return bound_->EndLine();
}

Failure Win32Console::UseStandardIo() {
  // A missing standard output fails here, and the direct console stays in use.
  const HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!usable(standard)) return FailureFromWin32(ERROR_INVALID_HANDLE, /*writing=*/true);
  SetLastError(NO_ERROR);
  if (GetFileType(standard) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return FailureFromWin32(GetLastError(), /*writing=*/true);
  }
  // The direct console ends as at the end of the process: what it holds goes out to it and
  // its cursor is shown again.
  if (const Failure failure = Finish(); failure != kOk) return failure;
  // A redirected output's cursor model goes on from where the window's cursor stands.
  int column = 0;
  int row = 0;
  if (bound_ == &window_ && window_.CursorPlace(&column, &row)) {
    redirected_.ContinueFrom(column, row);
  }
  if (owns_output_ && output_ != standard) CloseHandle(output_);
  BindOutput(standard, false);
  return kOk;
}

}  // namespace torvex
