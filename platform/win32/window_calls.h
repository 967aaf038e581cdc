// Windows only: the console API calls that both the direct writes to a console window
// (platform/win32/window_console) and its screen (platform/win32/window_screen) make.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/host.h"
#include "platform/win32/errors.h"

namespace torvex {

/// What a console window shows for a byte or a pair that is no character.
inline constexpr wchar_t kWindowReplacement = 0xFFFD;

/// Bytes that neither stand alone nor lead a pair in Shift-JIS. Windows' table gives them
/// stand-ins (U+0080 and private-use code points) that show nothing readable, and not every
/// host gives the same ones, so they are no character in a window.
inline bool IsNoCharacterInWindow(std::uint8_t byte) {
  return byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

inline bool WindowInfo(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info) {
  return GetConsoleScreenBufferInfo(output, info) != 0;
}

inline int WindowColumns(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Right - info.srWindow.Left + 1;
}

inline int WindowRows(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

/// Blanks `count` cells from `from` on, in the colours the console writes text in.
inline void BlankWindowCells(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info, COORD from,
                             int count) {
  if (count <= 0) return;
  DWORD done = 0;
  FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(count), from, &done);
  FillConsoleOutputAttribute(output, info.wAttributes, static_cast<DWORD>(count), from, &done);
}

/// Blanks every row of the window and puts the cursor at its top left.
inline void ClearWindow(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const SMALL_RECT& shown = info.srWindow;
  for (SHORT row = shown.Top; row <= shown.Bottom; ++row) {
    BlankWindowCells(output, info, COORD{shown.Left, row}, WindowColumns(info));
  }
  SetConsoleCursorPosition(output, COORD{shown.Left, shown.Top});
}

/// All of `count` units at the cursor; the failure number of a refused write.
inline Failure WriteWindowUnits(HANDLE output, const wchar_t* units, std::size_t count) {
  while (count > 0) {
    DWORD wrote = 0;
    if (!WriteConsoleW(output, units, static_cast<DWORD>(count), &wrote, nullptr)) {
      return FailureFromWin32(GetLastError(), /*writing=*/true);
    }
    if (wrote == 0) return kWriteFault;
    units += wrote;
    count -= wrote;
  }
  return kOk;
}

/// Shows or hides the window's cursor.
inline void ShowWindowCursor(HANDLE output, bool visible) {
  CONSOLE_CURSOR_INFO cursor;
  if (!GetConsoleCursorInfo(output, &cursor)) return;
  cursor.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(output, &cursor);
}

}  // namespace torvex
