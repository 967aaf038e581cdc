#include "platform/console_cursor.h"

#include <algorithm>

#include "text/byte_rules.h"

namespace torvex {

void ConsoleCursor::SetWindow(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  if (row_ > rows_) row_ = rows_;
  if (column_ > columns_ + 1) column_ = columns_ + 1;
  known_ = false;
}

std::size_t ConsoleCursor::Walk(ByteView text) {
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

void ConsoleCursor::Advance(int width) {
  if (column_ + width - 1 > columns_) NextRow();
  column_ += width;
  MarkWritten();
}

void ConsoleCursor::NextRow() {
  column_ = 1;
  if (row_ < rows_) {
    ++row_;
  } else if (known_) {
    // At the last row the screen scrolls: every row moves up one, and the last is empty.
    std::copy(written_.begin() + 2, written_.begin() + rows_ + 1, written_.begin() + 1);
    written_[rows_] = 0;
  }
}

void ConsoleCursor::Place(int column, int row) {
  column_ = column;
  row_ = row;
}

void ConsoleCursor::Clear(bool track) {
  row_ = 1;
  column_ = 1;
  written_.fill(0);
  known_ = track && rows_ <= kTrackedRows;
}

int ConsoleCursor::LowestWritten() const {
  if (!known_) return 0;
  int lowest = rows_;
  while (lowest >= 1 && written_[lowest] == 0) --lowest;
  return lowest;
}

void ConsoleCursor::MarkWritten() {
  if (known_ && written_[row_] < column_ - 1) {
    written_[row_] = static_cast<std::uint16_t>(column_ - 1);
  }
}

}  // namespace torvex
