/*
 * Fits the cursor to a new window and finds the lowest row holding text.
 */
#include "platform/console_cursor.h"

namespace torvex {

void ConsoleCursor::SetWindow(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  if (row_ > rows_) row_ = rows_;
  // With 80 columns, 81 stays: the row is full and the next character wraps.
  if (column_ > columns_ + 1) column_ = columns_ + 1;
  known_ = false;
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

}  // namespace torvex
