// Windows only: a console window written as a screen (platform/console_screen.h).
//
// From its first ClearScreen on a window the model holds, the console's operations change the
// model, and a refresh brings the window to it: 50 ms after the first change since the last
// refresh, on a thread-pool timer (so the window shows the last state also when the run goes
// quiet), and at every end. The model and everything else here sit behind one lock, which the
// timer's refresh takes too.
//
// The window moves the cursor on as soon as text fills a row, where a terminal waits for the
// next character: the model is moved on there as well, so that a filled last row scrolls at
// once and the line end after a filled row is no move, as when every write goes to the window.
//
// The model gives a character as many columns as it has bytes, but a window may show a
// double-byte character in one cell or two, and U+FFFD in either. So that the window ends as
// the direct writes leave it whatever widths it gives them, the screen takes an operation only
// where its outcome does not depend on them:
//  - text with such characters, or any text on a row that holds them, waits for its line end
//    (the model draws such a row whole from column 1, and the line end blanks the rest);
//  - a row that holds them and takes single-byte text short of its end is first drawn blank,
//    so that the model compares the new text with what the window really shows;
//  - anything else that such a text or row meets (the end of its row, a placement right of
//    column 1, a byte shown as U+FFFD alone, an operation but more text or the line end after
//    a waiting text) drops the screen: the window is brought to the model, and the console
//    writes directly from there, until the next ClearScreen starts a screen again.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "platform/console_screen.h"
#include "platform/host.h"
#include "platform/kept_failure.h"

namespace torvex {

class WindowScreen final : private ScreenWriter {
 public:
  WindowScreen() = default;
  ~WindowScreen();
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  /// What the direct writes go on from when the screen is dropped.
  struct Handover {
    ByteView waiting;      // text not written yet, which goes first (valid until the next call)
    int lowest_row = -1;   // the lowest buffer row written since the clear, -1 for none
    bool wrapped = false;  // the cursor moved on from a row that text filled
  };

  /// Blanks the window `output` (a HANDLE) with the cursor at its top left, as ClearScreen
  /// does, and starts the model on it, its cursor shown or not; false, with nothing done,
  /// unless the window is one the model holds (ConsoleScreen::Holds, as wide as its buffer,
  /// wrapping at the end of a row).
  bool Start(void* output, bool cursor_shown);
  /// Whether the window is written as a screen: from Start to Drop. Only the thread that
  /// makes the console's operations changes it.
  bool on() const { return on_; }

  // The operations on the model. Each returns false when its outcome depends on the widths
  // the window gives double-byte characters: nothing is done, and the caller drops the
  // screen and makes the operation directly.
  bool Write(ByteView text);
  bool EndLine();
  bool Clear();
  bool Place(int column, int row);
  int CursorRow();
  void SetCursorShown(bool shown);

  /// Brings the window to the model and stops it; the direct writes go on from the handover.
  Handover Drop();
  /// A failed write to the window since the last call, or 0.
  Failure TakeFailure();

 private:
  /// Holds the lock for one scope.
  class Locked;

  /// Takes `text` (which may lie in waiting_) from the cursor; false as Write.
  bool Take(ByteView text);
  /// Gives the model `text`, which either stays on the cursor's row short of its end or is
  /// single-byte text that ends where a row ends, and notes what it did to the rows;
  /// `double_byte`: the text holds a double-byte character.
  void Put(ByteView text, bool double_byte);
  /// The drawing wrote `columns` more columns (in the model's terms) at the real cursor.
  void Advance(std::size_t columns);
  /// The cursor's row, at column 1, is about to take single-byte text short of its end: when
  /// it holds double-byte characters, it is drawn blank first; the cursor stays.
  void BlankDoubleRow();
  /// The model scrolled `count` rows: what is known of each row goes up with it.
  void Scrolled(int count);
  /// The model changed: the timer brings the window to it within 50 ms.
  void Changed();
  /// What the timer runs, on a thread of the pool.
  struct Timer;

  // The refresh's drawing, through the console API (platform/console_screen.h).
  void MoveTo(int column, int row) override;
  void Characters(ByteView characters) override;
  void LoneLead(std::uint8_t lead) override;
  void ClearToEnd() override;
  void NextLine() override;
  void ClearAll() override;
  void ShowCursor(bool shown) override;

  void* output_ = nullptr;  // the HANDLE written to
  void* lock_ = nullptr;    // an SRWLOCK, unlocked when null
  void* timer_ = nullptr;   // the thread-pool timer, made at the first Start
  bool on_ = false;
  bool armed_ = false;  // the timer runs for a change not yet shown
  KeptFailure kept_;
  // The model moved on from a row that text filled (the next line end is no move).
  bool moved_on_ = false;
  // The lowest row written since the clear (from 1 at the window's top; below 1 when it went
  // up out of the window), kNone for none.
  static constexpr int kNone = -(1 << 20);
  int lowest_ = kNone;
  // Rows whose text holds a double-byte character (index: the row).
  std::bitset<ConsoleScreen::kMostRows + 1> double_rows_;
  // Text that waits for its line end, from the model's cursor, on one row.
  std::uint8_t waiting_[ConsoleScreen::kMostColumns];
  std::size_t waiting_size_ = 0;
  // The real cursor as the refresh left it: its column in the model's terms, and whether
  // the window already moved it on from a row that the drawing filled.
  int real_column_ = 1;
  bool real_wrapped_ = false;
  ConsoleScreen screen_;
};

}  // namespace torvex
