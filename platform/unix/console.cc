#include "platform/unix/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/break.h"
#include "platform/posix/console_write.h"
#include "platform/posix/errors.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

/// The window when the host cannot tell its size.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

/// How long the end after a break waits for an output that takes nothing.
constexpr std::chrono::milliseconds kPromptWait{1000};

bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperByte(static_cast<std::uint8_t>(*a)) != UpperByte(static_cast<std::uint8_t>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

bool names_utf8(const char* name) { return same_name(name, "UTF-8") || same_name(name, "UTF8"); }

}  // namespace

ConsoleEncoding ConsoleEncodingFromEnvironment() {
  const char* chosen = std::getenv("TORVEX_CONSOLE_ENCODING");
  if (chosen != nullptr) {
    if (same_name(chosen, "SJIS") || same_name(chosen, "SHIFT_JIS")) {
      return ConsoleEncoding::kShiftJis;
    }
    if (names_utf8(chosen)) return ConsoleEncoding::kUtf8;
  }
  // The locale is asked without being installed: the process keeps the "C" character
  // classes, so no library call starts reading our Shift-JIS bytes as the user's charset.
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return ConsoleEncoding::kShiftJis;
  const bool utf8 = names_utf8(nl_langinfo_l(CODESET, user));
  freelocale(user);
  return utf8 ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
}

ConsoleTransfer PosixConsole::Output::Write(ByteView bytes) {
  return WriteToConsole(fd_, bytes, terminal_);
}

ConsoleTransfer PosixConsole::Output::WriteWithin(ByteView bytes, ConsoleDeadline deadline) {
  ConsoleTransfer time_up;
  time_up.failure = kWriteFault;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return time_up;
    pollfd output{fd_, POLLOUT, 0};
    const int ready = ::poll(&output, 1, static_cast<int>(left.count()));
    if (ready == 0) return time_up;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ConsoleTransferOf(-1, errno, terminal_);
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    const int error = errno;
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags);
    if (wrote < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) continue;
    return ConsoleTransferOf(wrote, error, terminal_);
  }
}

PosixConsole::PosixConsole(ConsoleEncoding encoding) : encoding_(encoding) {
  const char* stream = std::getenv("TORVEX_CONSOLE_STREAM");
  stream_only_ = stream != nullptr && std::strcmp(stream, "1") == 0;
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    BindOutput(tty, true);
  } else {
    BindOutput(STDERR_FILENO, false);
  }
  SetDeadlineFlush(&PosixConsole::HandOnAtDeadline, this);
}

PosixConsole::PosixConsole(int fd, ConsoleEncoding encoding, bool is_terminal, int columns,
                           int rows, ConsoleOutput* through, bool as_screen)
    : encoding_(encoding),
      terminal_(is_terminal),
      smart_(is_terminal),
      stream_only_(!as_screen),
      batches_(through != nullptr ? *through : output_) {
  output_.Bind(fd, is_terminal);
  SetWindowAndForm(columns > 0 ? columns : kDefaultColumns, rows > 0 ? rows : kDefaultRows);
  SetDeadlineFlush(&PosixConsole::HandOnAtDeadline, this);
}

PosixConsole::~PosixConsole() {
  static_cast<void>(Finish());
  ClearDeadlineFlush(this);
  if (owns_fd_) ::close(output_.fd());
}

void PosixConsole::BindOutput(int fd, bool owns_fd) {
  owns_fd_ = owns_fd;
  // Decided once for this output, as a smart terminal is decided: isatty, TERM not "dumb".
  terminal_ = ::isatty(fd) == 1;
  output_.Bind(fd, terminal_);
  const char* term = std::getenv("TERM");
  smart_ = terminal_ && term != nullptr && std::strcmp(term, "dumb") != 0;
  screen_.Stop();
  winsize window{};
  const bool known = terminal_ && ::ioctl(fd, TIOCGWINSZ, &window) == 0;
  SetWindowAndForm(known && window.ws_col > 0 ? window.ws_col : kDefaultColumns,
                   known && window.ws_row > 0 ? window.ws_row : kDefaultRows);
}

void PosixConsole::SetWindowAndForm(int columns, int rows) {
  // What the rows hold is not known until this output's screen is cleared.
  batches_.cursor().SetWindow(columns, rows);
  // A terminal shows control bytes as "?"; a pipe or a file takes the Shift-JIS bytes as
  // they are, unless they are shown in UTF-8.
  if (encoding_ == ConsoleEncoding::kUtf8) utf8_.SetControlsAsQuestion(terminal_);
  const bool own_bytes = encoding_ == ConsoleEncoding::kShiftJis && !terminal_;
  batches_.SetForm(own_bytes ? nullptr : this);
}

Failure PosixConsole::Write(ByteView text) {
  PollBreak();
  if (on_screen()) {
    screen_.Put(text);
    batches_.Keep(HandOnIfTerminal());
    return batches_.TakeFailure();
  }
  batches_.PutText(text);
  batches_.Keep(HandOnIfTerminal());
  return batches_.TakeFailure();
}

// The UTF-8 display writes past its forms no further than the batches leave room for.
static_assert(Utf8Display::kSlack <= ConsoleTextForm::kFormSlack);

std::size_t PosixConsole::Growth() const {
  return encoding_ == ConsoleEncoding::kUtf8 ? Utf8Display::kMaxGrowth : 1;
}

std::size_t PosixConsole::Put(ByteView characters, std::uint8_t* out) {
  // On a terminal a control byte shows as "?", a second byte of a pair too: no second byte
  // of a character lies below 40h or is 7Fh, so this spoils none, it keeps an ESC from
  // reaching the terminal behind a lead byte, and in UTF-8 such a pair is no character and
  // shows as one U+FFFD all the same.
  if (encoding_ == ConsoleEncoding::kUtf8) return utf8_.ConvertRecalling(characters, out);
  for (const std::uint8_t byte : characters) *out++ = IsControlByte(byte) ? '?' : byte;
  return characters.size();
}

std::size_t PosixConsole::PutLoneLead(std::uint8_t lead, std::uint8_t* out) {
  // In UTF-8 a lead byte alone is no character.
  if (encoding_ == ConsoleEncoding::kShiftJis) {
    *out = lead;
    return 1;
  }
  std::memcpy(out, Utf8Display::kReplacement, sizeof Utf8Display::kReplacement);
  return sizeof Utf8Display::kReplacement;
}

Failure PosixConsole::WriteLine(ByteView text) {
  // The same calls, made here where the compiler sees them whole.
  if (const Failure failure = PosixConsole::Write(text); failure != kOk) return failure;
  return PosixConsole::EndLine();
}

Failure PosixConsole::EndLine() {
  PollBreak();
  if (on_screen()) {
    screen_.LineEnd();
    batches_.Keep(HandOnIfTerminal());
    return batches_.TakeFailure();
  }
  batches_.Reserve();
  batches_.PutHeldLead();
  // A line that ends short of older text on its row clears the rest of the row, so that no
  // tail of a longer notice stays beside a newer one.
  ConsoleCursor& cursor = batches_.cursor();
  if (cursor.OlderTextRight()) {
    batches_.Append(Text::AsBytes("\x1b[K"));
    cursor.ClearRight();
  }
  batches_.PutLineEnd();
  batches_.Keep(HandOnIfTerminal());
  return batches_.TakeFailure();
}

void PosixConsole::ClearScreen() {
  // From here on the console knows what the screen shows: a smart terminal is written as a
  // screen, brought to the model at each refresh.
  if (on_screen()) {
    screen_.Clear();
    batches_.Keep(HandOnIfTerminal());
    return;
  }
  const ConsoleCursor& cursor = batches_.cursor();
  if (smart_ && !stream_only_ && ConsoleScreen::Holds(cursor.columns(), cursor.rows())) {
    batches_.Reserve();
    batches_.PutHeldLead();
    screen_.Start(cursor.columns(), cursor.rows(), *this);
    batches_.Keep(HandOnIfTerminal());
    return;
  }
  batches_.Clear(/*track=*/smart_);
  if (smart_) batches_.Append(Text::AsBytes("\x1b[H\x1b[2J"));
}

void PosixConsole::PlaceCursor(int column, int row) {
  if (on_screen()) {
    screen_.Place(column, row);
    batches_.Keep(HandOnIfTerminal());
    return;
  }
  if (batches_.Place(column, row) && smart_) AppendPlace(column, row);
}

void PosixConsole::AppendPlace(int column, int row) {
  BoundedText<ConsoleBatches::kLongestPiece> sequence("\x1b[");
  sequence.Append(NumberText(row));
  sequence.Append(static_cast<std::uint8_t>(';'));
  sequence.Append(NumberText(column));
  sequence.Append(static_cast<std::uint8_t>('H'));
  batches_.Append(sequence.view());
}

int PosixConsole::CursorRow() { return on_screen() ? screen_.row() : batches_.cursor().row(); }

void PosixConsole::HideCursor() {
  cursor_hidden_ = true;
  if (on_screen()) {
    screen_.SetCursorShown(false);
    batches_.Keep(HandOnIfTerminal());
    return;
  }
  if (!smart_) return;
  batches_.Reserve();
  batches_.Append(Text::AsBytes("\x1b[?25l"));
}

void PosixConsole::ShowCursor() {
  cursor_hidden_ = false;
  if (on_screen()) {
    screen_.SetCursorShown(true);
    batches_.Keep(HandOnIfTerminal());
    return;
  }
  if (!smart_) return;
  batches_.Reserve();
  batches_.Append(Text::AsBytes("\x1b[?25h"));
}

Failure PosixConsole::UseStandardIo() {
  // A closed standard output fails here, and the direct console stays in use.
  if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) return FailureFromErrno(errno, true);
  // The direct console ends as at the end of the process: what it holds goes out to it and
  // its cursor is shown again.
  if (const Failure failure = Finish(); failure != kOk) return failure;
  if (owns_fd_ && output_.fd() != STDOUT_FILENO) ::close(output_.fd());
  BindOutput(STDOUT_FILENO, false);
  return kOk;
}

Failure PosixConsole::Finish() {
  if (on_screen()) {
    // The model's end, then one refresh brings the terminal to it.
    screen_.PlaceBelowWritten();
    screen_.SetCursorShown(true);
    cursor_hidden_ = false;
    screen_.Refresh();
    return batches_.Finish();
  }
  batches_.Reserve();
  batches_.PutHeldLead();
  PlaceBelowWritten();
  if (smart_ && cursor_hidden_) batches_.Append(Text::AsBytes("\x1b[?25h"));
  cursor_hidden_ = false;
  return batches_.Finish();
}

void PosixConsole::FinishPromptly() {
  // One second for all of it: the room for the last pieces, then the pieces.
  batches_.HandOnWithin(std::chrono::steady_clock::now() + kPromptWait);
  static_cast<void>(Finish());
}

Failure PosixConsole::HandOnIfTerminal() {
  // A pipe or a file takes the text in batches of the collected bytes, handed on when they
  // fill up and at every end of the process. A terminal gets its text within 50 ms: the
  // first byte that waits, or on a screen the first change after a refresh, sets the
  // deadline, and the poll after it refreshes the screen and hands the text on. Without the
  // host's timer it goes at once.
  if (!terminal_ || deadline_set_ || (!on_screen() && !batches_.Waiting())) return kOk;
  itimerval deadline{};
  deadline.it_value.tv_usec = kTerminalDelayMs * 1000;
  if (!DeadlinesRaised() || ::setitimer(ITIMER_REAL, &deadline, nullptr) != 0) {
    screen_.Refresh();
    return batches_.HandOn();
  }
  deadline_set_ = true;
  return kOk;
}

void PosixConsole::HandOnAtDeadline(void* console) {
  auto* self = static_cast<PosixConsole*>(console);
  self->deadline_set_ = false;
  self->screen_.Refresh();
  self->batches_.Keep(self->batches_.HandOn());
}

void PosixConsole::MoveTo(int column, int row) {
  batches_.Reserve();
  AppendPlace(column, row);
}

void PosixConsole::Characters(ByteView characters) { batches_.PutShown(characters); }

void PosixConsole::LoneLead(std::uint8_t lead) { batches_.PutShownLoneLead(lead); }

void PosixConsole::ClearToEnd() {
  batches_.Reserve();
  batches_.Append(Text::AsBytes("\x1b[K"));
}

void PosixConsole::NextLine() {
  batches_.Reserve();
  batches_.Append(Text::AsBytes("\r\n"));
}

void PosixConsole::ClearAll() {
  batches_.Reserve();
  batches_.Append(Text::AsBytes("\x1b[H\x1b[2J"));
}

void PosixConsole::ShowCursor(bool shown) {
  batches_.Reserve();
  batches_.Append(Text::AsBytes(shown ? "\x1b[?25h" : "\x1b[?25l"));
}

void PosixConsole::PlaceBelowWritten() {
  // The run ends with the cursor at the start of the row below the lowest row it wrote, so
  // that what comes after it (a shell's prompt) overwrites none of its text.
  const ConsoleCursor& cursor = batches_.cursor();
  const int lowest = cursor.LowestWritten();
  if (lowest == 0) return;
  const int rows = cursor.rows();
  const bool at_start = cursor.column() == 1;
  if (lowest < rows) {
    if (cursor.row() != lowest + 1 || !at_start) PlaceCursor(1, lowest + 1);
    return;
  }
  // The last row holds text: a line end there scrolls it up and leaves an empty row.
  if (cursor.row() != rows || !at_start) PlaceCursor(1, rows);
  batches_.PutLineEnd();
}

}  // namespace torvex
