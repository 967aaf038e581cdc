#include "platform/win32/window_console.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/window_calls.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

constexpr UINT kCodePage932 = 932;

// The form of one character of one or two bytes; U+FFFD when the code page has none.
wchar_t wide_of(const std::uint8_t* character, int size) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(character), size, wide, 2);
  return units == 1 ? wide[0] : kWindowReplacement;
}

// Whole characters, none a control byte: one call for all of them, and one for each only
// when one of them is no character (the converter then refuses the whole run).
std::size_t convert_run(ByteView run, wchar_t* wide) {
  const int units = MultiByteToWideChar(
      kCodePage932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(run.data()),
      static_cast<int>(run.size()), wide, static_cast<int>(run.size()));
  if (units > 0) return static_cast<std::size_t>(units);
  std::size_t out = 0;
  for (std::size_t at = 0; at < run.size();) {
    const int size = IsLeadByte(run[at]) ? 2 : 1;
    wide[out++] = wide_of(run.data() + at, size);
    at += static_cast<std::size_t>(size);
  }
  return out;
}

}  // namespace

std::size_t WideForConsoleWindow(ByteView text, int* held_lead, wchar_t* wide) {
  // A lead byte takes the next byte with it whatever it is, as everywhere in the program: a
  // pair whose second byte is a control byte is no character and shows as one U+FFFD, so no
  // control byte reaches the console behind a lead byte either.
  std::size_t out = 0;
  std::size_t at = 0;
  if (*held_lead >= 0 && !text.empty()) {
    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(*held_lead), text[0]};
    wide[out++] = IsControlByte(pair[1]) ? kWindowReplacement : wide_of(pair, 2);
    *held_lead = -1;
    at = 1;
  }
  const std::size_t size = text.size();
  while (at < size) {
    // The run of characters from here that the converter takes as they are.
    std::size_t end = at;
    while (end < size) {
      const std::uint8_t byte = text[end];
      if (IsLeadByte(byte)) {
        if (end + 1 == size || IsControlByte(text[end + 1])) break;
        end += 2;
      } else {
        if (IsControlByte(byte) || IsNoCharacterInWindow(byte)) break;
        end += 1;
      }
    }
    if (end > at) {
      out += convert_run(text.subspan(at, end - at), wide + out);
      at = end;
      continue;
    }
    const std::uint8_t byte = text[at];
    if (!IsLeadByte(byte)) {
      wide[out++] = IsControlByte(byte) ? L'?' : kWindowReplacement;
      at += 1;
    } else if (at + 1 == size) {
      *held_lead = byte;  // the second byte may come with the next text
      at += 1;
    } else {
      wide[out++] = kWindowReplacement;
      at += 2;
    }
  }
  return out;
}

bool WindowConsole::IsWindow(void* output) {
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode);
}

void WindowConsole::Bind(void* output, bool as_screen) {
  if (screen_.on()) DropScreen();
  output_ = output;
  as_screen_ = as_screen;
  DWORD mode = 0;
  GetConsoleMode(output, &mode);
  // The window's own mode decides what a line end and a full row do. The console counts on
  // line ends being acted on and on a full row being left at once, and needs no escape
  // sequences (control bytes show as "?"); the window gets its own mode back at every end.
  window_mode_ = mode;
  const DWORD wanted =
      (mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT) &
      ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
  mode_changed_ = wanted != mode && SetConsoleMode(output, wanted) != 0;
  wrapped_ = false;
  lowest_row_ = -1;  // until this output is written to
}

bool WindowConsole::CursorPlace(int* column, int* row) const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return false;
  *column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  *row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  return true;
}

Failure WindowConsole::TakeFailure() {
  kept_.Keep(screen_.TakeFailure());
  return kept_.Take();
}

void WindowConsole::DropScreen() {
  const WindowScreen::Handover handover = screen_.Drop();
  kept_.Keep(screen_.TakeFailure());
  wrapped_ = handover.wrapped;
  lowest_row_ = handover.lowest_row;
  held_lead_ = -1;  // the screen holds a lead byte among its waiting text
  PutText(handover.waiting);
}

Failure WindowConsole::Write(ByteView text) {
  if (screen_.on()) {
    if (screen_.Write(text)) return TakeFailure();
    DropScreen();
  }
  PutText(text);
  return kept_.Take();
}

void WindowConsole::PutText(ByteView text) {
  // In parts, each converted into the fixed units; a pair split between two parts is held
  // as one split between two writes is.
  while (!text.empty()) {
    const ByteView part = text.first(std::min(text.size(), wide_.size()));
    text = text.subspan(part.size());
    PutWide(wide_.data(), WideForConsoleWindow(part, &held_lead_, wide_.data()));
  }
}

Failure WindowConsole::EndLine() {
  if (screen_.on()) {
    if (screen_.EndLine()) return TakeFailure();
    DropScreen();
  }
  PutHeldLead();
  if (wrapped_) {
    // The cursor already stands at the start of the next row.
    wrapped_ = false;
    return kept_.Take();
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (WindowInfo(output_, &info)) {
    // The rest of the row is blanked, so that no tail of older text stays beside this line.
    const COORD cursor = info.dwCursorPosition;
    BlankWindowCells(output_, info, cursor, info.dwSize.X - cursor.X);
    // A line end on the buffer's last row scrolls every row up one.
    if (cursor.Y == info.dwSize.Y - 1 && lowest_row_ >= 0) --lowest_row_;
  }
  kept_.Keep(WriteWindowUnits(output_, L"\r\n", 2));
  return kept_.Take();
}

void WindowConsole::ClearScreen() {
  if (screen_.on()) {
    if (screen_.Clear()) return;
    DropScreen();
  }
  PutHeldLead();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return;
  wrapped_ = false;
  lowest_row_ = -1;  // no text of the console's is left on the screen
  // From here on the console knows what the window shows: it is written as a screen.
  if (as_screen_ && screen_.Start(output_, !cursor_hidden_)) return;
  ClearWindow(output_, info);
}

void WindowConsole::PlaceCursor(int column, int row) {
  if (screen_.on()) {
    if (screen_.Place(column, row)) return;
    DropScreen();
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return;
  if (column < 1 || column > WindowColumns(info) || row < 1 || row > WindowRows(info)) return;
  if (held_lead_ >= 0) {
    // Its U+FFFD may have moved the window.
    PutHeldLead();
    if (!WindowInfo(output_, &info)) return;
  }
  const SHORT x = static_cast<SHORT>(info.srWindow.Left + column - 1);
  const SHORT y = static_cast<SHORT>(info.srWindow.Top + row - 1);
  SetConsoleCursorPosition(output_, COORD{x, y});
  wrapped_ = false;
}

int WindowConsole::CursorRow() {
  if (screen_.on()) return screen_.CursorRow();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return 1;
  // After a full row the row is still the full one, as in the cursor model; and the user
  // may have scrolled the window away from the cursor.
  const int row = info.dwCursorPosition.Y - (wrapped_ ? 1 : 0) - info.srWindow.Top + 1;
  return std::clamp(row, 1, WindowRows(info));
}

void WindowConsole::HideCursor() {
  cursor_hidden_ = true;
  if (screen_.on()) {
    screen_.SetCursorShown(false);
    return;
  }
  ShowWindowCursor(output_, false);
}

void WindowConsole::ShowCursor() {
  cursor_hidden_ = false;
  if (screen_.on()) {
    screen_.SetCursorShown(true);
    return;
  }
  ShowWindowCursor(output_, true);
}

Failure WindowConsole::Finish() {
  // The window is brought to the model, and the end is made on it as on direct writes.
  if (screen_.on()) DropScreen();
  PutHeldLead();
  PlaceBelowWritten();
  if (cursor_hidden_) ShowWindowCursor(output_, true);
  cursor_hidden_ = false;
  if (mode_changed_) SetConsoleMode(output_, window_mode_);
  mode_changed_ = false;
  return kept_.Take();
}

void WindowConsole::PutWide(const wchar_t* units, std::size_t count) {
  if (count == 0) return;
  kept_.Keep(WriteWindowUnits(output_, units, count));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return;
  // Text leaves the cursor at column 1 only when it filled the row above; its last row is
  // the lowest written unless older text stands lower.
  wrapped_ = info.dwCursorPosition.X == 0;
  const int last_row = info.dwCursorPosition.Y - (wrapped_ ? 1 : 0);
  lowest_row_ = std::max(lowest_row_, last_row);
}

void WindowConsole::PutHeldLead() {
  if (held_lead_ < 0) return;
  held_lead_ = -1;
  const wchar_t replacement = kWindowReplacement;  // a lead byte alone is no character
  PutWide(&replacement, 1);
}

void WindowConsole::PlaceBelowWritten() {
  // The run ends with the cursor at the start of the row below the lowest row it wrote, so
  // that what comes after it (a shell's prompt) overwrites none of its text.
  if (lowest_row_ < 0) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!WindowInfo(output_, &info)) return;
  const COORD cursor = info.dwCursorPosition;
  const int last_row = info.dwSize.Y - 1;
  if (lowest_row_ < last_row) {
    const SHORT below = static_cast<SHORT>(lowest_row_ + 1);
    if (cursor.X != 0 || cursor.Y != below) {
      SetConsoleCursorPosition(output_, COORD{0, below});
      wrapped_ = false;
    }
    return;
  }
  // The buffer's last row holds text: a line end there scrolls it up and leaves an empty row.
  SetConsoleCursorPosition(output_, COORD{0, static_cast<SHORT>(last_row)});
  wrapped_ = false;
  kept_.Keep(WriteWindowUnits(output_, L"\r\n", 2));
  --lowest_row_;
}

}  // namespace torvex
