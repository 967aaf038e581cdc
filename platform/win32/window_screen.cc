#include "platform/win32/window_screen.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/win32/window_calls.h"
#include "platform/win32/window_console.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

/// The window is brought to the model at most this long after a change, in 100 ns units.
constexpr LONGLONG kRefreshDelay = 50 * 10000;

// The lock is kept as the pointer an SRWLOCK is, so that the header needs no Windows header.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

constexpr auto kBlanks = [] {
  std::array<std::uint8_t, ConsoleScreen::kMostColumns> blanks{};
  blanks.fill(' ');
  return blanks;
}();

// What a text holds whose width in the window is not sure.
struct Kinds {
  bool double_byte = false;   // a double-byte character, or a lead byte that waits for its second
  bool ends_in_lead = false;  // its last byte is a lead byte that waits for its second
  bool replacement = false;   // a single byte shown as U+FFFD
};

Kinds kinds_of(ByteView text) {
  Kinds kinds;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::uint8_t byte = text[at];
    if (IsLeadByte(byte)) {
      kinds.double_byte = true;
      kinds.ends_in_lead = at + 1 == text.size();
      ++at;  // its second byte, whatever it is
    } else if (IsNoCharacterInWindow(byte)) {
      kinds.replacement = true;
    }
  }
  return kinds;
}

}  // namespace

class WindowScreen::Locked {
 public:
  explicit Locked(void*& lock) : lock_(reinterpret_cast<SRWLOCK*>(&lock)) {
    AcquireSRWLockExclusive(lock_);
  }
  ~Locked() { ReleaseSRWLockExclusive(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SRWLOCK* lock_;
};

struct WindowScreen::Timer {
  static VOID CALLBACK Run(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    auto* const screen = static_cast<WindowScreen*>(context);
    const Locked locked(screen->lock_);
    // A refresh or a drop since the timer was set has shown the change already.
    if (!screen->armed_) return;
    screen->armed_ = false;
    screen->screen_.Refresh();
  }
};

WindowScreen::~WindowScreen() {
  if (timer_ == nullptr) return;
  const auto timer = static_cast<PTP_TIMER>(timer_);
  SetThreadpoolTimer(timer, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer, TRUE);
  CloseThreadpoolTimer(timer);
}

bool WindowScreen::Start(void* output, bool cursor_shown) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  DWORD mode = 0;
  if (!WindowInfo(output, &info) || !GetConsoleMode(output, &mode)) return false;
  const int columns = WindowColumns(info);
  const int rows = WindowRows(info);
  // The model's rows are the buffer's, and a row is left as the console's own mode leaves it.
  const DWORD needed = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  if (!ConsoleScreen::Holds(columns, rows) || info.srWindow.Left != 0 || info.dwSize.X != columns ||
      (mode & needed) != needed || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return false;
  }
  // Without a timer every change is shown at once.
  if (timer_ == nullptr) timer_ = CreateThreadpoolTimer(&Timer::Run, this, nullptr);
  const Locked locked(lock_);
  output_ = output;
  moved_on_ = false;
  lowest_ = kNone;
  double_rows_.reset();
  waiting_size_ = 0;
  armed_ = false;
  // The model starts from a shown cursor, and hides it again at its first refresh.
  if (!cursor_shown) ShowWindowCursor(output_, true);
  screen_.Start(columns, rows, *this);
  on_ = true;
  screen_.SetCursorShown(cursor_shown);
  if (!cursor_shown) Changed();
  return true;
}

bool WindowScreen::Write(ByteView text) {
  const Locked locked(lock_);
  if (text.empty()) return true;
  if (waiting_size_ == 0) return Take(text);
  // The waiting text goes on; refused, it waits as it was.
  if (waiting_size_ + text.size() > sizeof waiting_) return false;
  std::memcpy(waiting_ + waiting_size_, text.data(), text.size());
  return Take(ByteView(waiting_, waiting_size_ + text.size()));
}

bool WindowScreen::Take(ByteView text) {
  const int columns = screen_.columns();
  const int column = screen_.column();
  const int row = screen_.row();
  // The cursor stands at column 1 of a row of double-byte characters: nowhere else on it is
  // the window's column sure to be the model's.
  if (double_rows_[row] && column > 1) return false;
  const Kinds kinds = kinds_of(text);
  if (kinds.replacement) return false;
  const std::size_t room = static_cast<std::size_t>(columns - column + 1);
  if (text.size() < room) {
    // On the cursor's row, short of its end: at once when the widths do not matter, else
    // when the line end comes.
    if (!kinds.double_byte && !double_rows_[row]) {
      waiting_size_ = 0;
      Put(text, false);
    } else {
      std::memmove(waiting_, text.data(), text.size());
      waiting_size_ = text.size();
    }
    return true;
  }
  // Where double-byte characters would fill a row depends on their widths.
  if (kinds.double_byte) return false;
  // Single-byte text to the end of the cursor's row and beyond: the rows it fills at once (the
  // refresh draws each filled row from its first changed cell to its end, which covers all
  // the window shows of it), and the rest of it as any text from column 1.
  const std::size_t rest = (text.size() - room) % static_cast<std::size_t>(columns);
  const ByteView whole = text.first(text.size() - rest);
  waiting_size_ = 0;
  Put(whole, false);
  if (rest == 0) return true;
  const ByteView tail = text.last(rest);
  if (!double_rows_[screen_.row()]) {
    Put(tail, false);
  } else {
    std::memmove(waiting_, tail.data(), rest);
    waiting_size_ = rest;
  }
  return true;
}

void WindowScreen::Put(ByteView text, bool double_byte) {
  const int columns = screen_.columns();
  const int column = screen_.column();
  const int row = screen_.row();
  screen_.Put(text);
  // The rows it left: one for each row it reached the end of, the last one too, as the
  // window leaves a row that text fills at once.
  const int left = (column - 1 + static_cast<int>(text.size())) / columns;
  moved_on_ = screen_.column() > columns;
  if (moved_on_) screen_.BareLineEnd();
  const int scrolled = row + left - screen_.row();
  Scrolled(scrolled);
  const int last = screen_.row() - (moved_on_ ? 1 : 0);
  if (double_byte) {
    double_rows_[last] = true;
  } else {
    // Single-byte text covers the rest of every row it filled, or stays on a row that holds
    // no double-byte character.
    for (int covered = std::max(1, row - scrolled); covered <= last; ++covered) {
      double_rows_[covered] = false;
    }
  }
  lowest_ = std::max(lowest_, last);
  Changed();
}

void WindowScreen::BlankDoubleRow() {
  // The model would compare the new text with the double-byte characters it drew, where the
  // window may have shown them in other cells, and might leave some of them: the row is
  // drawn blank first, from column 1 (where the cursor stands) to short of its last column,
  // which covers all that the window shows of it and does not make the window leave it.
  const int row = screen_.row();
  if (!double_rows_[row]) return;
  screen_.Put(ByteView(kBlanks.data(), static_cast<std::size_t>(screen_.columns() - 1)));
  screen_.Place(1, row);
  double_rows_[row] = false;
  screen_.Refresh();
}

void WindowScreen::Scrolled(int count) {
  if (count <= 0) return;
  double_rows_ >>= static_cast<std::size_t>(count);
  double_rows_[0] = false;
  if (lowest_ != kNone) lowest_ = std::max(kNone, lowest_ - count);
}

bool WindowScreen::EndLine() {
  const Locked locked(lock_);
  if (waiting_size_ > 0) {
    const ByteView waiting(waiting_, waiting_size_);
    const Kinds kinds = kinds_of(waiting);
    // A lead byte alone shows as U+FFFD, in one cell or two.
    if (kinds.ends_in_lead) return false;
    if (!kinds.double_byte) BlankDoubleRow();
    waiting_size_ = 0;
    Put(waiting, kinds.double_byte);
  } else if (moved_on_) {
    // The window left the filled row already.
    moved_on_ = false;
    return true;
  }
  const int row = screen_.row();
  // A line end at column 1 blanks the row: the window's row is cleared from where its text
  // starts, which is where the model has it, and is shown so at once.
  const bool blanks_double = screen_.column() == 1 && double_rows_[row];
  screen_.LineEnd();
  moved_on_ = false;
  if (blanks_double) double_rows_[row] = false;
  Scrolled(row == screen_.rows() ? 1 : 0);
  if (blanks_double) {
    screen_.Refresh();
  } else {
    Changed();
  }
  return true;
}

bool WindowScreen::Clear() {
  const Locked locked(lock_);
  if (waiting_size_ > 0) return false;
  screen_.Clear();
  moved_on_ = false;
  lowest_ = kNone;
  double_rows_.reset();
  return true;
}

bool WindowScreen::Place(int column, int row) {
  const Locked locked(lock_);
  // Outside the window nothing happens, as with direct writes.
  if (column < 1 || column > screen_.columns() || row < 1 || row > screen_.rows()) return true;
  if (waiting_size_ > 0 || (column > 1 && double_rows_[row])) return false;
  screen_.Place(column, row);
  moved_on_ = false;
  Changed();
  return true;
}

int WindowScreen::CursorRow() {
  const Locked locked(lock_);
  // After a filled row the row is still the filled one, as with direct writes.
  return std::max(1, screen_.row() - (moved_on_ ? 1 : 0));
}

void WindowScreen::SetCursorShown(bool shown) {
  const Locked locked(lock_);
  screen_.SetCursorShown(shown);
  Changed();
}

WindowScreen::Handover WindowScreen::Drop() {
  const Locked locked(lock_);
  Handover handover;
  if (!on_) return handover;
  armed_ = false;
  if (timer_ != nullptr) SetThreadpoolTimer(static_cast<PTP_TIMER>(timer_), nullptr, 0, 0);
  screen_.Refresh();
  CONSOLE_SCREEN_BUFFER_INFO info;
  const int top = WindowInfo(output_, &info) ? info.srWindow.Top : 0;
  if (lowest_ != kNone) handover.lowest_row = std::max(-1, top + lowest_ - 1);
  handover.wrapped = moved_on_;
  handover.waiting = ByteView(waiting_, waiting_size_);
  waiting_size_ = 0;
  screen_.Stop();
  on_ = false;
  return handover;
}

Failure WindowScreen::TakeFailure() {
  const Locked locked(lock_);
  return kept_.Take();
}

void WindowScreen::Changed() {
  if (armed_) return;
  if (timer_ == nullptr) {
    screen_.Refresh();
    return;
  }
  armed_ = true;
  ULARGE_INTEGER due;
  due.QuadPart = static_cast<ULONGLONG>(-kRefreshDelay);  // negative: from now
  FILETIME when;
  when.dwLowDateTime = due.LowPart;
  when.dwHighDateTime = due.HighPart;
  SetThreadpoolTimer(static_cast<PTP_TIMER>(timer_), &when, 0, 0);
}

void WindowScreen::MoveTo(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return;
  // From the window's top as it stands now: a line end below it moved the window down.
  SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(info.srWindow.Left + column - 1),
                                          static_cast<SHORT>(info.srWindow.Top + row - 1)});
  real_column_ = column;
  real_wrapped_ = false;
}

void WindowScreen::Characters(ByteView characters) {
  std::array<wchar_t, ConsoleScreen::kMostColumns> wide;
  int held_lead = -1;  // whole characters: no lead byte waits
  const std::size_t count = WideForConsoleWindow(characters, &held_lead, wide.data());
  kept_.Keep(WriteWindowUnits(output_, wide.data(), count));
  Advance(characters.size());
}

void WindowScreen::LoneLead(std::uint8_t) {
  const wchar_t replacement = kWindowReplacement;  // a lead byte alone is no character
  kept_.Keep(WriteWindowUnits(output_, &replacement, 1));
  Advance(1);
}

void WindowScreen::Advance(std::size_t columns) {
  real_column_ += static_cast<int>(columns);
  if (real_column_ <= screen_.columns()) return;
  // The drawing filled the row, and the window moved the cursor on to the next one at once
  // (unless it shows the row's characters in fewer cells than the model).
  CONSOLE_SCREEN_BUFFER_INFO info;
  real_wrapped_ = WindowInfo(output_, &info) && info.dwCursorPosition.X == 0;
}

void WindowScreen::ClearToEnd() {
  if (real_wrapped_) return;  // the row is full
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return;
  BlankWindowCells(output_, info, info.dwCursorPosition, info.dwSize.X - info.dwCursorPosition.X);
}

void WindowScreen::NextLine() {
  real_column_ = 1;
  if (real_wrapped_) {
    real_wrapped_ = false;  // the window left the filled row already
    return;
  }
  kept_.Keep(WriteWindowUnits(output_, L"\r\n", 2));
}

void WindowScreen::ClearAll() {
  // The window is as wide as its buffer (Start): its rows lie one after another in the
  // buffer, and one fill blanks them all (each call costs, under wine most of all).
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (WindowInfo(output_, &info)) {
    const SMALL_RECT& shown = info.srWindow;
    BlankWindowCells(output_, info, COORD{shown.Left, shown.Top},
                     WindowColumns(info) * WindowRows(info));
    SetConsoleCursorPosition(output_, COORD{shown.Left, shown.Top});
  }
  real_column_ = 1;
  real_wrapped_ = false;
}

void WindowScreen::ShowCursor(bool shown) { ShowWindowCursor(output_, shown); }

}  // namespace torvex
