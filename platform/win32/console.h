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
//
// A console window gets every write at once. It is left tidy: every line end blanks the rest
// of its row, so no tail of a longer notice stays beside a newer one, and every end puts the
// cursor at column 1 of the row below the lowest row written and shows it again. Redirected,
// text and line ends are collected and handed on in batches of 32 KiB and at every end, and
// the cursor's row is the one it would have in an 80 x 25 window. A hand-on that fails is
// reported by the next write, line end or Finish, never dropped; the end after a break gives
// an output that takes nothing about a second.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console_cursor.h"
#include "platform/host.h"
#include "platform/kept_failure.h"

namespace torvex {

/// Shift-JIS `text` as a console window shows it: its UTF-16 units, put at `wide` (room for
/// text.size() units), and how many. A control byte (below 20h, or 7Fh) shows as "?"; a
/// byte, or a lead byte and the byte after it, that is no character shows as one U+FFFD. A
/// lead byte that ends the text is kept in *held_lead (-1 for none) and goes with the first
/// byte of the next text.
std::size_t WideForConsoleWindow(ByteView text, int* held_lead, wchar_t* wide);

class Win32Console final : public Console {
 public:
  /// A pipe or a file takes the text in batches of this many bytes.
  static constexpr int kBatchBytes = 32 * 1024;

  /// Binds the direct console.
  Win32Console();
  /// Binds an already open handle (tests), which stays the caller's: a console window when
  /// the console API takes it, else redirected.
  explicit Win32Console(void* output);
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

 private:
  /// Bytes collected before they are handed on; a longer write goes out in several parts.
  static constexpr int kPendingCapacity = kBatchBytes;
  /// The longest piece appended at once: a double-byte character, or CR LF.
  static constexpr int kLongestPiece = 2;
  /// The window of the cursor model of a redirected output.
  static constexpr int kModelColumns = 80;
  static constexpr int kModelRows = 25;
  /// A console window is given the text in parts of at most this many bytes.
  static constexpr std::size_t kWindowPart = 2048;

  /// Makes `output` (a HANDLE) the output: decides console window or not, once.
  void BindOutput(void* output, bool owns_output);

  // Redirected output.
  /// Makes room for one piece of output, handing on what is collected when it is short.
  void Reserve();
  /// Hands on what is collected, waiting as long as the output takes; the failure number of
  /// a refused write, else 0. The bytes are gone either way.
  int HandOn();
  /// HandOn for the end after a break: gives up at `deadline` (GetTickCount64's clock).
  int HandOnWithin(std::uint64_t deadline);
  void Append(std::uint8_t byte);
  /// Collects whole characters of the text (as many as it holds); how many bytes they took.
  /// A lead byte at its end is left for the caller.
  std::size_t PutCharacters(ByteView text);
  void PutPair(std::uint8_t lead, std::uint8_t trail);
  /// A lead byte still waiting for its second byte goes out alone.
  void PutHeldLead();
  /// Cursor model: a character `width` columns wide is written at the cursor.

  // Console window.
  void WriteToWindow(ByteView text);
  /// Writes UTF-16 units at the cursor and notes the rows they reached.
  void PutWide(const wchar_t* units, std::size_t count);
  /// A lead byte still waiting for its second byte shows as U+FFFD.
  void PutHeldLeadInWindow();
  void EndWindowLine();
  /// Moves the cursor to column 1 of the row below the lowest row that holds text.
  void PlaceBelowWritten();
  void ShowWindowCursor(bool visible);
  /// Ends the direct console as Finish does, without handing on: what both ends share.
  void EndOutput();

  void* output_ = nullptr;  // the HANDLE written to
  bool owns_output_ = false;
  bool window_ = false;  // a console window, decided when the output is bound
  bool cursor_hidden_ = false;
  int held_lead_ = -1;  // a lead byte that ended a write, or -1
  KeptFailure kept_;    // a hand-on's failure, reported by the next operation that can
  // Cursor model of a redirected output, as a window of kModelColumns x kModelRows shows it.
  ConsoleCursor model_;
  int pending_start_ = 0;
  int pending_length_ = 0;
  std::array<std::uint8_t, kPendingCapacity> pending_{};
  // A console window: the cursor stands at the start of the row below a row that the last
  // text filled (the console moves on at once, where a terminal waits for the next
  // character); and the lowest row of the screen buffer that holds text, or -1.
  bool wrapped_ = false;
  int lowest_row_ = -1;
  std::uint32_t window_mode_ = 0;  // the window's output mode as the console found it
  bool mode_changed_ = false;      // the console set its own, to be undone at the end
  std::array<wchar_t, kWindowPart> wide_{};
};

}  // namespace torvex
