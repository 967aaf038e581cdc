// Windows only: the console in a Windows console window, or redirected to a file or a pipe.
//
// The direct console is the process's console window (CONOUT$) when it has one, else the
// standard error; UseStandardIo switches to the standard output. In a console window the
// Shift-JIS text is converted from code page 932 to UTF-16 and written with WriteConsoleW,
// so Japanese shows in any console code page; a double-byte character split across two
// writes is held until its second byte comes, and a control byte inside text shows as "?".
// The cursor is placed, hidden and shown, and its row read, through the console API.
// Redirected, the four cursor operations do nothing and the Shift-JIS bytes and CR LF line
// ends go out unchanged: that stream is the console transcript, as on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace torvex {

class Win32Console final : public Console {
 public:
  /// Binds the direct console.
  Win32Console();
  ~Win32Console() override;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  int Write(ByteView text) override;
  int EndLine() override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override;
  void HideCursor() override;
  void ShowCursor() override;
  int UseStandardIo() override;
  int Finish() override;
  void FinishPromptly() override;
};

}  // namespace torvex
