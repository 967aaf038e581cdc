#include "platform/console_screen.h"

#include <algorithm>
#include <cstring>

#include "text/byte_rules.h"

namespace torvex {

void ConsoleScreen::Start(int columns, int rows, ScreenWriter& writer) {
  writer_ = &writer;
  columns_ = columns;
  rows_ = rows;
  held_lead_ = -1;
  cursor_shown_ = true;
  real_cursor_shown_ = true;
  Clear();
}

void ConsoleScreen::Clear() {
  // Rows that scrolled off are with the writer already, at the top of the real screen: the
  // rest of the screen goes below them first, or a clear would keep them from the history.
  PutHeldLead();
  if (scrolled_ > 0) Refresh();
  std::fill_n(cells_.begin(), columns_ * rows_, kBlank);
  std::fill_n(shown_.begin(), columns_ * rows_, kBlank);
  written_.fill(0);
  column_ = 1;
  row_ = 1;
  writer_->ClearAll();
  real_column_ = 1;
  real_row_ = 1;
  scrolled_ = 0;
  changed_ = false;
}

void ConsoleScreen::Put(ByteView text) {
  if (text.empty()) return;
  changed_ = true;
  std::size_t at = 0;
  if (held_lead_ >= 0) {
    const Cell lead = static_cast<Cell>(kLead | held_lead_);
    held_lead_ = -1;
    PutCell(lead, static_cast<Cell>(kTrail | text[0]), 2);
    at = 1;
  }
  const std::size_t size = text.size();
  while (at < size) {
    if (at + 1 == size && IsLeadByte(text[at])) {
      // The text ends in a lead byte: its second byte may come with the next text.
      held_lead_ = text[at];
      break;
    }
    // A full row, or a pair at its last column: the next row.
    if (column_ > columns_ || (column_ == columns_ && IsLeadByte(text[at]))) NextRow();
    // The characters that fit in the rest of the row, cell by cell.
    Cell* const cells = row_cells(cells_.data(), row_);
    BreakWideAt(column_);
    const std::size_t end = std::min(size, at + static_cast<std::size_t>(columns_ - column_ + 1));
    int cell = column_ - 1;
    while (at < end) {
      const std::uint8_t byte = text[at];
      if (!IsLeadByte(byte)) {
        cells[cell++] = static_cast<Cell>(kSingle | byte);
        ++at;
        continue;
      }
      // A pair whose second byte is still to come, or that does not fit: the loop above.
      if (at + 1 == end) break;
      cells[cell++] = static_cast<Cell>(kLead | byte);
      cells[cell++] = static_cast<Cell>(kTrail | text[at + 1]);
      at += 2;
    }
    column_ = cell + 1;
    if (written_[row_] < cell) written_[row_] = static_cast<std::uint16_t>(cell);
    // The second half of a wide character whose first half was written over.
    if (cell < columns_ && (cells[cell] & kWhat) == kTrail) {
      cells[cell] = static_cast<Cell>(kSingle | ' ');
    }
  }
}

void ConsoleScreen::PutCell(Cell first, Cell second, int width) {
  if (column_ + width - 1 > columns_) NextRow();
  Cell* const cells = row_cells(cells_.data(), row_);
  BreakWideAt(column_);
  cells[column_ - 1] = first;
  if (width == 2) cells[column_] = second;
  column_ += width;
  if (written_[row_] < column_ - 1) written_[row_] = static_cast<std::uint16_t>(column_ - 1);
  if (column_ <= columns_ && (cells[column_ - 1] & kWhat) == kTrail) {
    cells[column_ - 1] = static_cast<Cell>(kSingle | ' ');
  }
  changed_ = true;
}

void ConsoleScreen::BreakWideAt(int column) {
  // Writing over the second half of a wide character leaves its first half blank.
  Cell* const cells = row_cells(cells_.data(), row_);
  if (column > 1 && (cells[column - 1] & kWhat) == kTrail) {
    cells[column - 2] = static_cast<Cell>(kSingle | ' ');
  }
}

void ConsoleScreen::PutHeldLead() {
  if (held_lead_ < 0) return;
  const Cell lone = static_cast<Cell>(kLone | held_lead_);
  held_lead_ = -1;
  PutCell(lone, kBlank, 1);
}

void ConsoleScreen::LineEnd() {
  PutHeldLead();
  // Older text right of the cursor is blanked, so that no tail of a longer notice stays
  // beside a newer one.
  if (column_ <= columns_) {
    Cell* const cells = row_cells(cells_.data(), row_);
    BreakWideAt(column_);
    std::fill(cells + column_ - 1, cells + columns_, kBlank);
    if (written_[row_] > column_ - 1) written_[row_] = static_cast<std::uint16_t>(column_ - 1);
  }
  NextRow();
  changed_ = true;
}

void ConsoleScreen::BareLineEnd() {
  PutHeldLead();
  NextRow();
  changed_ = true;
}

void ConsoleScreen::PlaceBelowWritten() {
  PutHeldLead();
  const int lowest = LowestWritten();
  if (lowest == 0) return;
  if (lowest < rows_) {
    if (row_ != lowest + 1 || column_ != 1) Place(1, lowest + 1);
    return;
  }
  if (row_ != rows_ || column_ != 1) Place(1, rows_);
  BareLineEnd();
}

void ConsoleScreen::Place(int column, int row) {
  PutHeldLead();
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  column_ = column;
  row_ = row;
  changed_ = true;
}

void ConsoleScreen::NextRow() {
  column_ = 1;
  if (row_ < rows_) {
    ++row_;
    return;
  }
  // The top row scrolls off: it goes to the writer now, as a line, the first one from the
  // top of the real screen, so that every row enters the history in its order.
  if (scrolled_ == 0) {
    writer_->MoveTo(1, 1);
  } else {
    writer_->NextLine();
  }
  DrawWholeRow(1);
  ++scrolled_;
  std::memmove(cells_.data(), cells_.data() + columns_,
               sizeof(Cell) * static_cast<std::size_t>(columns_ * (rows_ - 1)));
  std::fill_n(row_cells(cells_.data(), rows_), columns_, kBlank);
  std::copy(written_.begin() + 2, written_.begin() + rows_ + 1, written_.begin() + 1);
  written_[rows_] = 0;
}

int ConsoleScreen::Extent(const Cell* cells) const {
  int extent = columns_;
  while (extent >= 1 && cells[extent - 1] == kBlank) --extent;
  return extent;
}

bool ConsoleScreen::HoldsPairs(const Cell* cells) const {
  for (int column = 0; column < columns_; ++column) {
    const Cell what = cells[column] & kWhat;
    if (what == kLead || what == kLone) return true;
  }
  return false;
}

int ConsoleScreen::LowestWritten() const {
  if (!started()) return 0;
  int lowest = rows_;
  while (lowest >= 1 && written_[lowest] == 0) --lowest;
  return lowest;
}

void ConsoleScreen::Draw(const Cell* cells, int from, int to) {
  std::uint8_t bytes[kMostColumns];
  int length = 0;
  for (int column = from; column <= to; ++column) {
    const Cell cell = cells[column - 1];
    if ((cell & kWhat) == kLone) {
      if (length > 0) writer_->Characters(ByteView(bytes, static_cast<std::size_t>(length)));
      length = 0;
      writer_->LoneLead(static_cast<std::uint8_t>(cell));
      continue;
    }
    // A blank cell among text is drawn as a blank.
    bytes[length++] = cell == kBlank ? ' ' : static_cast<std::uint8_t>(cell);
  }
  if (length > 0) writer_->Characters(ByteView(bytes, static_cast<std::size_t>(length)));
}

void ConsoleScreen::DrawWholeRow(int row) {
  const Cell* const cells = row_cells(cells_.data(), row);
  const int extent = Extent(cells);
  if (extent > 0) Draw(cells, 1, extent);
  if (extent < columns_) writer_->ClearToEnd();
}

void ConsoleScreen::Refresh() {
  if (!started()) return;
  if (!changed_ && scrolled_ == 0 && cursor_shown_ == real_cursor_shown_) return;
  bool drew = false;
  if (scrolled_ > 0) {
    // The scrolled rows stand from the top of the real screen: the whole screen follows
    // them, so that the real one scrolls as often as the model did.
    for (int row = 1; row <= rows_; ++row) {
      writer_->NextLine();
      DrawWholeRow(row);
    }
    std::copy_n(cells_.begin(), columns_ * rows_, shown_.begin());
    scrolled_ = 0;
    drew = true;
  } else {
    for (int row = 1; row <= rows_; ++row) {
      const Cell* const cells = row_cells(cells_.data(), row);
      Cell* const shown = row_cells(shown_.data(), row);
      int from = 1;
      while (from <= columns_ && cells[from - 1] == shown[from - 1]) ++from;
      if (from > columns_) continue;
      int to = columns_;
      while (cells[to - 1] == shown[to - 1]) --to;
      // A row that holds a double-byte character, or held one, is drawn whole: a terminal
      // may show such a character in one column (in UTF-8, an arrow or a Greek letter), so
      // only column 1 is sure to be where the model has it, and the row's old text may reach
      // less far than the model counted. So no pair is ever drawn in half, either.
      if (HoldsPairs(cells) || HoldsPairs(shown)) {
        from = 1;
        to = columns_;
      }
      const int extent = Extent(cells);
      writer_->MoveTo(from, row);
      if (to > extent) {
        if (extent >= from) Draw(cells, from, extent);
        writer_->ClearToEnd();
      } else {
        Draw(cells, from, to);
      }
      std::copy_n(cells, columns_, shown);
      drew = true;
    }
  }
  if (drew || real_column_ != column_ || real_row_ != row_) PlaceRealCursor();
  if (cursor_shown_ != real_cursor_shown_) {
    writer_->ShowCursor(cursor_shown_);
    real_cursor_shown_ = cursor_shown_;
  }
  changed_ = false;
}

void ConsoleScreen::PlaceRealCursor() {
  real_column_ = column_;
  real_row_ = row_;
  if (column_ <= columns_) {
    writer_->MoveTo(column_, row_);
    return;
  }
  // A full row whose last character was just written: the real cursor waits there too, so
  // the next character leaves the row, drawing that character again leaves it so.
  const Cell* const cells = row_cells(cells_.data(), row_);
  const int last = (cells[columns_ - 1] & kWhat) == kTrail ? columns_ - 1 : columns_;
  writer_->MoveTo(last, row_);
  Draw(cells, last, columns_);
}

}  // namespace torvex
