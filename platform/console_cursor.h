// Where a console's cursor stands, as the console itself keeps it: the model behind
// CursorRow on every host, and the record of what a terminal's rows hold. OS-independent.
//
// A character is as many columns wide as it has bytes (a half-width byte one, a double-byte
// character two). As on a terminal, the row is left only when a character comes that no
// longer fits, so a full row followed by a line end moves down one row, not two; at the last
// row the screen scrolls and the cursor stays there. Once the console has cleared a screen
// it knows, the model also keeps how far each row holds text, so that a short line can clear
// the tail of an older one and the end of a run can go below everything it wrote.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "text/bounded_text.h"
#include "text/byte_rules.h"

namespace torvex {

class ConsoleCursor {
 public:
  /// Rows whose text is kept track of; a taller screen is not tracked.
  static constexpr int kTrackedRows = 255;

  /// The window is `columns` x `rows`; the cursor is kept inside it, and the rows' text is
  /// no longer known (a new output's screen is not the old one's).
  void SetWindow(int columns, int rows);

  int row() const { return row_; }
  int column() const { return column_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool Inside(int column, int row) const {
    return column >= 1 && column <= columns_ && row >= 1 && row <= rows_;
  }

  /// Moves over the whole characters at the start of `text` and returns their bytes: all of
  /// it, but a lead byte at its end, whose second byte has not come yet.
  std::size_t Walk(ByteView text);
  /// Moves over one character of `width` columns.
  void Advance(int width);
  /// A line end: column 1 of the next row, or of the last row when the screen scrolls.
  void NextRow();
  /// The cursor placed inside the window (the caller checks Inside).
  void Place(int column, int row) {
    column_ = column;
    row_ = row;
  }
  /// Column 1 of row 1 of a blank screen; `track` starts keeping what the rows hold.
  void Clear(bool track);

  /// Whether text written earlier lies right of the cursor on its row (known screens only).
  bool OlderTextRight() const { return known_ && written_[row_] > column_ - 1; }
  /// The row holds text only up to the cursor from now on (its tail has been cleared).
  void ClearRight() { written_[row_] = static_cast<std::uint16_t>(column_ - 1); }
  /// The lowest row that holds text on a known screen; 0 when none does or it is unknown.
  int LowestWritten() const;

 private:
  void MarkWritten();

  int columns_ = 80;
  int rows_ = 25;
  int column_ = 1;  // where the next character goes; columns_ + 1 once the row is full
  int row_ = 1;
  bool known_ = false;
  std::array<std::uint16_t, kTrackedRows + 1> written_{};  // by row, from 1: columns holding text
};

// Every character of the console's text passes here: inline.
inline std::size_t ConsoleCursor::Walk(ByteView text) {
  // A byte that cannot lead ends a character, so the characters after the last such byte
  // are the lead-range bytes behind it taken two by two: an odd count ends in a lead byte.
  std::size_t leads = 0;
  while (leads < text.size() && IsLeadByte(text[text.size() - 1 - leads])) ++leads;
  const std::size_t whole = text.size() - (leads % 2);
  // A text that fits on the row moves the cursor by its length; one that does not is walked
  // character by character.
  if (column_ + static_cast<int>(whole) - 1 <= columns_) {
    column_ += static_cast<int>(whole);
    MarkWritten();
  } else {
    for (std::size_t at = 0; at < whole; at += IsLeadByte(text[at]) ? 2 : 1) {
      Advance(IsLeadByte(text[at]) ? 2 : 1);
    }
  }
  return whole;
}

inline void ConsoleCursor::Advance(int width) {
  if (column_ + width - 1 > columns_) NextRow();
  column_ += width;
  MarkWritten();
}

inline void ConsoleCursor::NextRow() {
  column_ = 1;
  if (row_ < rows_) {
    ++row_;
  } else if (known_) {
    // At the last row the screen scrolls: every row moves up one, and the last is empty.
    std::copy(written_.begin() + 2, written_.begin() + rows_ + 1, written_.begin() + 1);
    written_[rows_] = 0;
  }
}

inline void ConsoleCursor::MarkWritten() {
  if (known_ && written_[row_] < column_ - 1) {
    written_[row_] = static_cast<std::uint16_t>(column_ - 1);
  }
}

}  // namespace torvex
