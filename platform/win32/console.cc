#include "platform/win32/console.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/break.h"
#include "platform/win32/errors.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

constexpr UINT kCodePage932 = 932;
constexpr wchar_t kReplacement = 0xFFFD;

/// How long the end after a break waits for an output that takes nothing, and how long it
/// waits between two offers of the bytes.
constexpr std::uint64_t kPromptWaitMs = 1000;
constexpr DWORD kPromptRetryMs = 10;

bool is_control_byte(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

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

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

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
int write_wide(HANDLE output, const wchar_t* units, std::size_t count) {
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
    wide[out++] = is_control_byte(pair[1]) ? kReplacement : wide_of(pair, 2);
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
        if (end + 1 == size || is_control_byte(text[end + 1])) break;
        end += 2;
      } else {
        if (is_control_byte(byte) || is_no_character(byte)) break;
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
      wide[out++] = is_control_byte(byte) ? L'?' : kReplacement;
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

Win32Console::Win32Console() {
  const HANDLE window =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (usable(window) && GetConsoleMode(window, &mode)) {
    BindOutput(window, true);
    return;
  }
  if (usable(window)) CloseHandle(window);
  BindOutput(GetStdHandle(STD_ERROR_HANDLE), false);
}

Win32Console::Win32Console(void* output) { BindOutput(output, false); }

Win32Console::~Win32Console() {
  static_cast<void>(Finish());
  if (owns_output_) CloseHandle(output_);
}

void Win32Console::BindOutput(void* output, bool owns_output) {
  output_ = output;
  owns_output_ = owns_output;
  DWORD mode = 0;
  window_ = usable(output) && GetConsoleMode(output, &mode) != 0;
  mode_changed_ = false;
  if (window_) {
    // The window's own mode decides what a line end and a full row do. The console counts
    // on line ends being acted on and on a full row being left at once, and needs no escape
    // sequences (control bytes show as "?"); the window gets its own mode back at every end.
    window_mode_ = mode;
    const DWORD wanted =
        (mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT) &
        ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
    mode_changed_ = wanted != mode && SetConsoleMode(output, wanted) != 0;
  }
  wrapped_ = false;
  lowest_row_ = -1;  // until this output is written to
}

int Win32Console::Write(ByteView text) {
  PollBreak();
  if (window_) {
    WriteToWindow(text);
    return kept_.Take();
  }
  if (!text.empty() && held_lead_ >= 0) {
    // The second byte of a pair that the last write ended in.
    Reserve();
    PutPair(static_cast<std::uint8_t>(held_lead_), text[0]);
    held_lead_ = -1;
    text = text.subspan(1);
  }
  while (!text.empty()) {
    Reserve();
    const std::size_t room = static_cast<std::size_t>(kPendingCapacity - pending_length_);
    const std::size_t taken = PutCharacters(text.first(std::min(text.size(), room)));
    text = text.subspan(taken);
    if (text.size() == 1 && IsLeadByte(text[0]) && taken == 0) {
      // The second byte may come with the next write; the pair is counted whole.
      held_lead_ = text[0];
      text = text.subspan(1);
    }
  }
  return kept_.Take();
}

std::size_t Win32Console::PutCharacters(ByteView text) {
  // The whole characters of the text; a lead byte at its end is left for the caller. A byte
  // that cannot lead ends a character, so the characters after the last such byte are the
  // lead-range bytes behind it taken two by two: an odd count ends in a lead byte.
  const std::size_t whole = model_.Walk(text);
  if (whole != 0) std::memcpy(pending_.data() + pending_length_, text.data(), whole);
  pending_length_ += static_cast<int>(whole);
  return whole;
}

int Win32Console::EndLine() {
  PollBreak();
  if (window_) {
    EndWindowLine();
    return kept_.Take();
  }
  Reserve();
  PutHeldLead();
  Append('\r');
  Append('\n');
  model_.NextRow();
  return kept_.Take();
}

void Win32Console::ClearScreen() {
  if (!window_) {
    Reserve();
    PutHeldLead();
    model_.Clear(/*track=*/false);
    return;
  }
  PutHeldLeadInWindow();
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

void Win32Console::PlaceCursor(int column, int row) {
  if (!window_) {
    if (!model_.Inside(column, row)) return;
    Reserve();
    PutHeldLead();
    model_.Place(column, row);
    return;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!window_info(output_, &info)) return;
  if (column < 1 || column > window_columns(info) || row < 1 || row > window_rows(info)) return;
  if (held_lead_ >= 0) {
    // Its U+FFFD may have moved the window.
    PutHeldLeadInWindow();
    if (!window_info(output_, &info)) return;
  }
  const SHORT x = static_cast<SHORT>(info.srWindow.Left + column - 1);
  const SHORT y = static_cast<SHORT>(info.srWindow.Top + row - 1);
  SetConsoleCursorPosition(output_, COORD{x, y});
  wrapped_ = false;
}

int Win32Console::CursorRow() {
  if (!window_) return model_.row();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!window_info(output_, &info)) return model_.row();
  // After a full row the row is still the full one, as in the cursor model; and the user
  // may have scrolled the window away from the cursor.
  const int row = info.dwCursorPosition.Y - (wrapped_ ? 1 : 0) - info.srWindow.Top + 1;
  return std::clamp(row, 1, window_rows(info));
}

void Win32Console::HideCursor() {
  cursor_hidden_ = true;
  if (window_) ShowWindowCursor(false);
}

void Win32Console::ShowCursor() {
  cursor_hidden_ = false;
  if (window_) ShowWindowCursor(true);
}

int Win32Console::UseStandardIo() {
  // A missing standard output fails here, and the direct console stays in use.
  const HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!usable(standard)) return FailureFromWin32(ERROR_INVALID_HANDLE, /*writing=*/true);
  SetLastError(NO_ERROR);
  if (GetFileType(standard) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return FailureFromWin32(GetLastError(), /*writing=*/true);
  }
  // The direct console ends as at the end of the process: what it holds goes out to it and
  // its cursor is shown again.
  if (const int failure = Finish(); failure != kOk) return failure;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (window_ && window_info(output_, &info)) {
    // The cursor model goes on from where the window's cursor stands.
    model_.Place(std::clamp(info.dwCursorPosition.X - info.srWindow.Left + 1, 1, kModelColumns),
                 std::clamp(info.dwCursorPosition.Y - info.srWindow.Top + 1, 1, kModelRows));
  }
  if (owns_output_ && output_ != standard) CloseHandle(output_);
  BindOutput(standard, false);
  return kOk;
}

int Win32Console::Finish() {
  if (!window_) Reserve();
  EndOutput();
  kept_.Keep(HandOn());
  return kept_.Take();
}

void Win32Console::FinishPromptly() {
  // One second for all of it: the room for the last piece, then the pieces.
  const std::uint64_t deadline = GetTickCount64() + kPromptWaitMs;
  if (!window_ && kPendingCapacity - pending_length_ < kLongestPiece) {
    static_cast<void>(HandOnWithin(deadline));
  }
  EndOutput();
  static_cast<void>(HandOnWithin(deadline));
}

void Win32Console::EndOutput() {
  if (window_) {
    PutHeldLeadInWindow();
    PlaceBelowWritten();
    if (cursor_hidden_) ShowWindowCursor(true);
    if (mode_changed_) SetConsoleMode(output_, window_mode_);
    mode_changed_ = false;
  } else {
    PutHeldLead();
  }
  cursor_hidden_ = false;
}

void Win32Console::Reserve() {
  if (kPendingCapacity - pending_length_ < kLongestPiece) kept_.Keep(HandOn());
}

int Win32Console::HandOn() {
  int failure = kOk;
  while (pending_start_ < pending_length_) {
    DWORD took = 0;
    const DWORD left = static_cast<DWORD>(pending_length_ - pending_start_);
    if (!WriteFile(output_, pending_.data() + pending_start_, left, &took, nullptr)) {
      const DWORD error = GetLastError();
      // A break cancels a write that waits for its reader: served here, else tried again.
      if (error == ERROR_OPERATION_ABORTED) {
        PollBreak();
        continue;
      }
      // The output refused them (a closed pipe is 29): the collected bytes are dropped.
      failure = FailureFromWin32(error, /*writing=*/true);
      break;
    }
    if (took == 0) {
      failure = kWriteFault;
      break;
    }
    pending_start_ += static_cast<int>(took);
  }
  pending_start_ = 0;
  pending_length_ = 0;
  return failure;
}

int Win32Console::HandOnWithin(std::uint64_t deadline) {
  // A disk file or NUL takes its bytes at once. A pipe's write waits for the reader, so the
  // pipe is put in its no-wait mode for this hand-on only (other processes may share it):
  // a write then takes what fits, or nothing (wine's takes a write whole or not at all, so
  // ever smaller parts are offered), and the bytes are offered again every 10 ms until they
  // are all taken or the time is up. A pipe whose wait mode cannot be set (wine's view of
  // a host pipe) cannot be written within a bound: its bytes are given up.
  if (pending_start_ == pending_length_) return kOk;
  if (GetFileType(output_) != FILE_TYPE_PIPE) return HandOn();
  DWORD state = 0;
  if (!GetNamedPipeHandleStateW(output_, &state, nullptr, nullptr, nullptr, nullptr, 0)) {
    state = PIPE_READMODE_BYTE | PIPE_WAIT;
  }
  DWORD no_wait = (state & PIPE_READMODE_MESSAGE) | PIPE_NOWAIT;
  const bool bounded = SetNamedPipeHandleState(output_, &no_wait, nullptr, nullptr) != 0;
  int failure = bounded ? kOk : kWriteFault;
  while (failure == kOk && pending_start_ < pending_length_) {
    if (GetTickCount64() >= deadline) {
      failure = kWriteFault;  // the time is up
      break;
    }
    DWORD took = 0;
    for (DWORD part = static_cast<DWORD>(pending_length_ - pending_start_); part > 0; part /= 2) {
      if (!WriteFile(output_, pending_.data() + pending_start_, part, &took, nullptr)) {
        failure = FailureFromWin32(GetLastError(), /*writing=*/true);
        break;
      }
      if (took > 0) break;
    }
    if (took > 0) {
      pending_start_ += static_cast<int>(took);
    } else if (failure == kOk) {
      Sleep(kPromptRetryMs);
    }
  }
  if (bounded) {
    DWORD restored = state & (PIPE_READMODE_MESSAGE | PIPE_NOWAIT);
    SetNamedPipeHandleState(output_, &restored, nullptr, nullptr);
  }
  pending_start_ = 0;
  pending_length_ = 0;
  return failure;
}

void Win32Console::Append(std::uint8_t byte) { pending_[pending_length_++] = byte; }

void Win32Console::PutPair(std::uint8_t lead, std::uint8_t trail) {
  // A lead byte takes the next byte with it whatever it is: the pair is two columns.
  model_.Advance(2);
  Append(lead);
  Append(trail);
}

void Win32Console::PutHeldLead() {
  if (held_lead_ < 0) return;
  model_.Advance(1);
  Append(static_cast<std::uint8_t>(held_lead_));
  held_lead_ = -1;
}

void Win32Console::WriteToWindow(ByteView text) {
  // In parts, each converted into the fixed units; a pair split between two parts is held
  // as one split between two writes is.
  while (!text.empty()) {
    const ByteView part = text.first(std::min(text.size(), wide_.size()));
    text = text.subspan(part.size());
    PutWide(wide_.data(), WideForConsoleWindow(part, &held_lead_, wide_.data()));
  }
}

void Win32Console::PutWide(const wchar_t* units, std::size_t count) {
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

void Win32Console::PutHeldLeadInWindow() {
  if (held_lead_ < 0) return;
  held_lead_ = -1;
  const wchar_t replacement = kReplacement;  // a lead byte alone is no character
  PutWide(&replacement, 1);
}

void Win32Console::EndWindowLine() {
  PutHeldLeadInWindow();
  if (wrapped_) {
    // The cursor already stands at the start of the next row.
    wrapped_ = false;
    return;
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
}

void Win32Console::PlaceBelowWritten() {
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

void Win32Console::ShowWindowCursor(bool visible) {
  CONSOLE_CURSOR_INFO cursor;
  if (!GetConsoleCursorInfo(output_, &cursor)) return;
  cursor.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(output_, &cursor);
}

}  // namespace torvex
