// PLACEHOLDER: being written. Writes the bytes to the standard error unchanged.
#include "platform/win32_console.h"

#include <windows.h>

namespace torvex {

namespace {
int put(ByteView bytes) {
  DWORD took = 0;
  // The handle is looked up on each call, so a changed standard error takes effect at the next
  // write. With no OVERLAPPED given, WriteFile needs the count pointer.
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &took,
            nullptr);
  return kOk;
}
}  // namespace

Win32Console::Win32Console() = default;
Win32Console::~Win32Console() = default;
int Win32Console::Write(ByteView text) { return put(text); }
int Win32Console::EndLine() { return put(Text::AsBytes("\r\n")); }
void Win32Console::ClearScreen() {}
void Win32Console::PlaceCursor(int, int) {}
// Rows count from 1; no position is tracked, so the answer is constant.
int Win32Console::CursorRow() { return 1; }
void Win32Console::HideCursor() {}
void Win32Console::ShowCursor() {}
int Win32Console::UseStandardIo() { return kOk; }
// Nothing is buffered between calls, so no text waits here.
int Win32Console::Finish() { return kOk; }
void Win32Console::FinishPromptly() {}

}  // namespace torvex
