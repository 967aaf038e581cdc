// The screen of a terminal or a console window as the console's text leaves it: every cell,
// the cursor and whether the cursor is shown. OS-independent. Console operations change only
// this model; a refresh then brings the real screen to it, writing only the rows that
// changed since the last refresh, so that a run sends a terminal a few rows now and then
// instead of every notice it writes.
//
// The model moves as ConsoleCursor does (platform/console_cursor.h): a character takes as
// many columns as it has bytes, a row is left only when a character comes that no longer
// fits, and at the last row the screen scrolls. A row that scrolls off the top goes to the
// writer at once, as a line, so that the terminal's history gets every row in its order;
// the next refresh then writes the whole screen below those lines. The final screen, the
// cursor and the history are those that writing every byte would leave.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/bounded_text.h"

namespace torvex {

/// Where a refresh goes: the host's way of drawing on its screen.
class ScreenWriter {
 public:
  /// The real cursor to `column`, `row` (from 1, inside the window).
  virtual void MoveTo(int column, int row) = 0;
  /// Whole characters at the real cursor, the Shift-JIS bytes of the text (a lead byte with
  /// the byte after it), which the host shows as it shows any console text.
  virtual void Characters(ByteView characters) = 0;
  /// A lead byte whose second byte never came: a character one column wide.
  virtual void LoneLead(std::uint8_t lead) = 0;
  /// Blanks the row from the real cursor to its end.
  virtual void ClearToEnd() = 0;
  /// Column 1 of the next row; at the last row the screen scrolls, its top row going to the
  /// history.
  virtual void NextLine() = 0;
  /// A blank window, the real cursor at column 1 of row 1.
  virtual void ClearAll() = 0;
  /// Shows or hides the real cursor.
  virtual void ShowCursor(bool shown) = 0;

 protected:
  ~ScreenWriter() = default;
};

class ConsoleScreen {
 public:
  /// The largest window the model holds, and the narrowest (a pair fits in a row); any
  /// other is written as a stream.
  static constexpr int kMostColumns = 256;
  static constexpr int kMostRows = 255;
  static bool Holds(int columns, int rows) {
    return columns >= 2 && columns <= kMostColumns && rows >= 1 && rows <= kMostRows;
  }

  /// Starts a blank screen of `columns` x `rows` (Holds) whose refreshes and scrolled rows
  /// go to `writer`: ClearAll goes to the writer, and the real screen is known to be blank
  /// with its cursor shown.
  void Start(int columns, int rows, ScreenWriter& writer);
  bool started() const { return writer_ != nullptr; }
  /// The model is dropped (a new output); nothing goes to the writer.
  void Stop() { writer_ = nullptr; }

  /// Text at the cursor: whole characters; a lead byte that ends the text waits for the
  /// next text's first byte.
  void Put(ByteView text);
  /// A line end: a held lead byte goes first, the row's older text right of the cursor is
  /// blanked (a short line leaves no tail of a longer one), then column 1 of the next row.
  void LineEnd();
  /// CR LF alone, a held lead byte gone first: no text is blanked (the end of a run below
  /// its last row).
  void BareLineEnd();
  /// Blank window, cursor at column 1 of row 1 (the writer gets ClearAll at once).
  void Clear();
  /// Moves the cursor, a held lead byte gone first; nothing when outside the window.
  void Place(int column, int row);
  void SetCursorShown(bool shown) { cursor_shown_ = shown; }
  /// A held lead byte goes out alone, one column wide.
  void PutHeldLead();
  /// The end of a run: a held lead byte goes out, and the cursor goes to column 1 of the row
  /// below the lowest row that holds text (a last row that holds text scrolls up), so that
  /// what comes after (a shell's prompt) overwrites none of it.
  void PlaceBelowWritten();

  int row() const { return row_; }
  int column() const { return column_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  /// The lowest row that holds text, 0 when none does: as ConsoleCursor counts it, a row
  /// holds text up to the furthest column written, until a line end blanks its tail.
  int LowestWritten() const;

  /// Brings the real screen to the model: the rows below any that scrolled off, then each
  /// changed row, then the cursor and whether it is shown. Nothing when nothing changed.
  void Refresh();

 private:
  // A cell: the byte in the low 8 bits, what it is in the high ones; 0 is a blank cell.
  using Cell = std::uint16_t;
  enum : Cell { kSingle = 1 << 8, kLead = 2 << 8, kTrail = 3 << 8, kLone = 4 << 8 };
  static constexpr Cell kBlank = 0;
  static constexpr Cell kWhat = 0xFF00;

  Cell* row_cells(Cell* cells, int row) { return cells + (row - 1) * columns_; }
  const Cell* row_cells(const Cell* cells, int row) const { return cells + (row - 1) * columns_; }
  /// Puts a character of `width` cells at the cursor, leaving the row first when it does not
  /// fit; `first` and `second` are its cells.
  void PutCell(Cell first, Cell second, int width);
  /// A character drawn over half of a wide one blanks its other half, as terminals do.
  void BreakWideAt(int column);
  void NextRow();
  /// The writer gets cells `from` to `to` (from 1) of a model row.
  void Draw(const Cell* cells, int from, int to);
  /// Columns of the row that hold text: the last one that is not blank.
  int Extent(const Cell* cells) const;
  /// Whether the row holds a double-byte character or a lone lead byte.
  bool HoldsPairs(const Cell* cells) const;
  void DrawWholeRow(int row);
  void PlaceRealCursor();

  ScreenWriter* writer_ = nullptr;
  int columns_ = 80;
  int rows_ = 25;
  int column_ = 1;  // where the next character goes; columns_ + 1 once the row is full
  int row_ = 1;
  int held_lead_ = -1;
  bool cursor_shown_ = true;
  // Since the last refresh: rows scrolled off (each already with the writer), whether any
  // cell or the cursor changed.
  int scrolled_ = 0;
  bool changed_ = false;
  // What the real screen shows, as the last refresh left it.
  bool real_cursor_shown_ = true;
  int real_column_ = 1;
  int real_row_ = 1;
  // By row, from 1: how far the row holds text (ConsoleCursor's count).
  std::array<std::uint16_t, kMostRows + 1> written_{};
  // The model's cells and the real screen's, row after row, columns_ to a row. Never read
  // before Start writes them: left as they are, so only a window's worth of pages is touched.
  std::array<Cell, kMostColumns * kMostRows> cells_;
  std::array<Cell, kMostColumns * kMostRows> shown_;
};

}  // namespace torvex
