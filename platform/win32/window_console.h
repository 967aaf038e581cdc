// Windows only: the console in a Windows console window (a real screen buffer).
//
// The Shift-JIS text is converted from code page 932 to UTF-16 and written with
// WriteConsoleW, so Japanese shows in any console code page; a double-byte character split
// across two writes is held until its second byte comes, and a control byte inside text shows
// as "?". The cursor is placed, hidden and shown, and its row read, through the console API.
// From the first ClearScreen on, a window that the screen model holds is written as a screen
// (platform/win32/window_screen.h): the operations change the model, and the window is
// brought to it within 50 ms and at every end; before that clear, in a larger window, or
// when the screen meets a double-byte character whose width decides where text goes, every
// write goes to the window at once. Either way the window ends the same. It is left tidy:
// every line end blanks the rest of its row, so no tail of a longer notice stays beside a
// newer one, and every end puts the cursor at column 1 of the row below the lowest row
// written and shows it again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host.h"
#include "platform/kept_failure.h"
#include "platform/win32/handle_console.h"
#include "platform/win32/window_screen.h"

namespace torvex {

/// Shift-JIS `text` as a console window shows it: its UTF-16 units, put at `wide` (room for
/// text.size() units), and how many. A control byte (below 20h, or 7Fh) shows as "?"; a
/// byte, or a lead byte and the byte after it, that is no character shows as one U+FFFD. A
/// lead byte that ends the text is kept in *held_lead (-1 for none) and goes with the first
/// byte of the next text.
std::size_t WideForConsoleWindow(ByteView text, int* held_lead, wchar_t* wide);

class WindowConsole final : public HandleConsole {
 public:
  WindowConsole() = default;
  WindowConsole(const WindowConsole&) = delete;
  WindowConsole& operator=(const WindowConsole&) = delete;

  /// Whether `output` (a HANDLE) is a console window: the console API takes it.
  static bool IsWindow(void* output);
  /// Makes the window `output` (a HANDLE, which stays the caller's) the output, in the mode
  /// the console needs until the next end; written as a screen from its first clear when
  /// `as_screen` is set.
  void Bind(void* output, bool as_screen);
  /// Whether the window is written as a screen now.
  bool on_screen() const { return screen_.on(); }
  /// Where the window's cursor stands, from column 1 of row 1 of the window; false when the
  /// console cannot tell.
  bool CursorPlace(int* column, int* row) const;

  Failure Write(ByteView text) override;
  Failure EndLine() override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override;
  void HideCursor() override;
  void ShowCursor() override;
  Failure Finish() override;
  void FinishPromptly() override { static_cast<void>(Finish()); }

 private:
  /// A console window is given the text in parts of at most this many bytes.
  static constexpr std::size_t kWindowPart = 2048;

  /// The screen's failures, then the console's own: the first one, or 0.
  Failure TakeFailure();
  /// The screen is dropped: the window shows the model, and the direct writes go on from it.
  void DropScreen();
  /// Writes Shift-JIS text at the cursor, directly.
  void PutText(ByteView text);
  /// Writes UTF-16 units at the cursor and notes the rows they reached.
  void PutWide(const wchar_t* units, std::size_t count);
  /// A lead byte still waiting for its second byte shows as U+FFFD.
  void PutHeldLead();
  /// Moves the cursor to column 1 of the row below the lowest row that holds text.
  void PlaceBelowWritten();

  void* output_ = nullptr;  // the HANDLE written to
  bool as_screen_ = false;
  bool cursor_hidden_ = false;
  int held_lead_ = -1;  // a lead byte that ended a write, or -1
  KeptFailure kept_;    // a write's failure, reported by the next operation that can
  // The cursor stands at the start of the row below a row that the last text filled (the
  // console moves on at once, where a terminal waits for the next character); and the
  // lowest row of the screen buffer that holds text, or -1.
  bool wrapped_ = false;
  int lowest_row_ = -1;
  std::uint32_t window_mode_ = 0;  // the window's output mode as the console found it
  bool mode_changed_ = false;      // the console set its own, to be undone at the end
  std::array<wchar_t, kWindowPart> wide_{};
  WindowScreen screen_;
};

}  // namespace torvex
