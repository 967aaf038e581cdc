#include "platform/win32/window_console.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/errors.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

constexpr UINT kCodePage932 = 932;
constexpr wchar_t kReplacement = 0xFFFD;

// Bytes that neither stand alone nor lead a pair in Shift-JIS. Windows' table gives them
// stand-ins (U+0080 and private-use code points) that show nothing readable, and not every
// host gives the same ones, so they are no character here.
bool is_no_character(std::uint8_t byte) { return byte == 0x80 || byte == 0xA0 || byte >= 0xFD; }

// The form of one character of one or two bytes; U+FFFD when the code page has none.
wchar_t wide_of(const std::uint8_t* character, int size) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(character), size, wide, 2);
  return units == 1 ? wide[0] : kReplacement;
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

bool window_info(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info) {
  return GetConsoleScreenBufferInfo(output, info) != 0;
}

int window_columns(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int window_rows(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

// Blanks `count` cells from `from` on, in the colours the console writes text in.
void blank(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info, COORD from, int count) {
  if (count <= 0) return;
  DWORD done = 0;
  FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(count), from, &done);
  FillConsoleOutputAttribute(output, info.wAttributes, static_cast<DWORD>(count), from, &done);
}

// All of `count` units at the cursor; the failure number of a refused write.
Failure write_wide(HANDLE output, const wchar_t* units, std::size_t count) {
  while (count > 0) {
    DWORD wrote = 0;
    if (!WriteConsoleW(output, units, static_cast<DWORD>(count), &wrote, nullptr)) {
      return FailureFromWin32(GetLastError(), /*writing=*/true);
    }
    if (wrote == 0) return kWriteFault;
    units += wrote;
    count -= wrote;
  }
  return kOk;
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
    wide[out++] = IsControlByte(pair[1]) ? kReplacement : wide_of(pair, 2);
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
        if (IsControlByte(byte) || is_no_character(byte)) break;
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
      wide[out++] = IsControlByte(byte) ? L'?' : kReplacement;
      at += 1;
    } else if (at + 1 == size) {
      *held_lead = byte;  // the second byte may come with the next text
      at += 1;
    } else {
      wide[out++] = kReplacement;
      at += 2;
    }
  }
  return out;
}

bool WindowConsole::IsWindow(void* output) {
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode);
}

void WindowConsole::Bind(void* output) {
  output_ = output;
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
  if (!window_info(output_, &info)) return false;
  *column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  *row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  return true;
}

Failure WindowConsole::Write(ByteView text) {
  // In parts, each converted into the fixed units; a pair split between two parts is held
  // as one split between two writes is.
  while (!text.empty()) {
    const ByteView part = text.first(std::min(text.size(), wide_.size()));
    text = text.subspan(part.size());
    PutWide(wide_.data(), WideForConsoleWindow(part, &held_lead_, wide_.data()));
  }
  return kept_.Take();
}

Failure WindowConsole::EndLine() {
  PutHeldLead();
  if (wrapped_) {
    // The cursor already stands at the start of the next row.
    wrapped_ = false;
    return kept_.Take();
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (window_info(output_, &info)) {
    // The rest of the row is blanked, so that no tail of older text stays beside this line.
    const COORD cursor = info.dwCursorPosition;
    blank(output_, info, cursor, info.dwSize.X - cursor.X);
    // A line end on the buffer's last row scrolls every row up one.
    if (cursor.Y == info.dwSize.Y - 1 && lowest_row_ >= 0) --lowest_row_;
  }
  kept_.Keep(write_wide(output_, L"\r\n", 2));
  return kept_.Take();
}

void WindowConsole::ClearScreen() {
  PutHeldLead();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!window_info(output_, &info)) return;
  const SMALL_RECT& shown = info.srWindow;
  for (SHORT row = shown.Top; row <= shown.Bottom; ++row) {
    blank(output_, info, COORD{shown.Left, row}, window_columns(info));
  }
  SetConsoleCursorPosition(output_, COORD{shown.Left, shown.Top});
  wrapped_ = false;
  lowest_row_ = -1;  // no text of the console's is left on the screen
}

void WindowConsole::PlaceCursor(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!window_info(output_, &info)) return;
  if (column < 1 || column > window_columns(info) || row < 1 || row > window_rows(info)) return;
  if (held_lead_ >= 0) {
    // Its U+FFFD may have moved the window.
    PutHeldLead();
    if (!window_info(output_, &info)) return;
  }
  const SHORT x = static_cast<SHORT>(info.srWindow.Left + column - 1);
  const SHORT y = static_cast<SHORT>(info.srWindow.Top + row - 1);
  SetConsoleCursorPosition(output_, COORD{x, y});
  wrapped_ = false;
}

int WindowConsole::CursorRow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!window_info(output_, &info)) return 1;
  // After a full row the row is still the full one, as in the cursor model; and the user
  // may have scrolled the window away from the cursor.
  const int row = info.dwCursorPosition.Y - (wrapped_ ? 1 : 0) - info.srWindow.Top + 1;
  return std::clamp(row, 1, window_rows(info));
}

void WindowConsole::HideCursor() {
  cursor_hidden_ = true;
  ShowWindowCursor(false);
}

void WindowConsole::ShowCursor() {
  cursor_hidden_ = false;
  ShowWindowCursor(true);
}

Failure WindowConsole::Finish() {
  PutHeldLead();
  PlaceBelowWritten();
  if (cursor_hidden_) ShowWindowCursor(true);
  cursor_hidden_ = false;
  if (mode_changed_) SetConsoleMode(output_, window_mode_);
  mode_changed_ = false;
  return kept_.Take();
}

void WindowConsole::PutWide(const wchar_t* units, std::size_t count) {
  if (count == 0) return;
  kept_.Keep(write_wide(output_, units, count));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!window_info(output_, &info)) return;
  // Text leaves the cursor at column 1 only when it filled the row above; its last row is
  // the lowest written unless older text stands lower.
  wrapped_ = info.dwCursorPosition.X == 0;
  const int last_row = info.dwCursorPosition.Y - (wrapped_ ? 1 : 0);
  lowest_row_ = std::max(lowest_row_, last_row);
}

void WindowConsole::PutHeldLead() {
  if (held_lead_ < 0) return;
  held_lead_ = -1;
  const wchar_t replacement = kReplacement;  // a lead byte alone is no character
  PutWide(&replacement, 1);
}

void WindowConsole::PlaceBelowWritten() {
  // The run ends with the cursor at the start of the row below the lowest row it wrote, so
  // that what comes after it (a shell's prompt) overwrites none of its text.
  if (lowest_row_ < 0) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!window_info(output_, &info)) return;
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
  kept_.Keep(write_wide(output_, L"\r\n", 2));
  --lowest_row_;
}

void WindowConsole::ShowWindowCursor(bool visible) {
  CONSOLE_CURSOR_INFO cursor;
  if (!GetConsoleCursorInfo(output_, &cursor)) return;
  cursor.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(output_, &cursor);
}

}  // namespace torvex
