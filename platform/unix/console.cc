#include "platform/unix/console.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/break.h"
#include "platform/posix/errors.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

/// The window when the host cannot tell its size.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

/// The longest piece appended at once: an escape sequence with two numbers.
constexpr int kLongestPiece = 32;

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperByte(static_cast<std::uint8_t>(*a)) != UpperByte(static_cast<std::uint8_t>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

bool names_utf8(const char* name) { return same_name(name, "UTF-8") || same_name(name, "UTF8"); }

/// The CP932 to UTF-8 converter when the encoding asks for one and the host has it.
void* open_converter(ConsoleEncoding encoding) {
  if (encoding != ConsoleEncoding::kUtf8) return nullptr;
  // Without the converter every byte above 7Fh shows as U+FFFD.
  const iconv_t converter = iconv_open("UTF-8", "CP932");
  return converter == kNoConverter ? nullptr : converter;
}

bool is_control_byte(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// Whether all eight bytes lie in 20h to 7Eh: none has its top bit set, none falls below 20h
// (subtracting 20h sets the top bit of such a byte) and none is 7Fh (adding 1 sets it).
bool AllPrintableAscii(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  return ((eight | (eight - 0x20 * kOnes) | (eight + kOnes)) & kTops) == 0;
}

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

PosixConsole::PosixConsole(ConsoleEncoding encoding)
    : encoding_(encoding), converter_(open_converter(encoding)) {
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    BindOutput(tty, true);
  } else {
    BindOutput(STDERR_FILENO, false);
  }
  SetDeadlineFlush(&PosixConsole::HandOnAtDeadline, this);
}

PosixConsole::PosixConsole(int fd, ConsoleEncoding encoding, bool is_terminal, int columns,
                           int rows)
    : encoding_(encoding),
      converter_(open_converter(encoding)),
      fd_(fd),
      terminal_(is_terminal),
      smart_(is_terminal) {
  cursor_.SetWindow(columns > 0 ? columns : kDefaultColumns, rows > 0 ? rows : kDefaultRows);
  LearnForms();
  SetDeadlineFlush(&PosixConsole::HandOnAtDeadline, this);
}

PosixConsole::~PosixConsole() {
  static_cast<void>(Finish());
  ClearDeadlineFlush(this);
  if (owns_fd_) ::close(fd_);
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

void PosixConsole::BindOutput(int fd, bool owns_fd) {
  fd_ = fd;
  owns_fd_ = owns_fd;
  // Decided once for this output, as a smart terminal is decided: isatty, TERM not "dumb".
  terminal_ = ::isatty(fd) == 1;
  const char* term = std::getenv("TERM");
  smart_ = terminal_ && term != nullptr && std::strcmp(term, "dumb") != 0;
  winsize window{};
  const bool known = terminal_ && ::ioctl(fd, TIOCGWINSZ, &window) == 0;
  // What the rows hold is not known until this output's screen is cleared.
  cursor_.SetWindow(known && window.ws_col > 0 ? window.ws_col : kDefaultColumns,
                    known && window.ws_row > 0 ? window.ws_row : kDefaultRows);
  LearnForms();  // a terminal shows control bytes otherwise
}

int PosixConsole::Write(ByteView text) {
  PollBreak();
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
    const std::size_t taken = PutCharacters(text.first(std::min(text.size(), room / kMaxGrowth)));
    text = text.subspan(taken);
    if (text.size() == 1 && IsLeadByte(text[0]) && taken == 0) {
      // The second byte may come with the next write; the pair goes out whole.
      held_lead_ = text[0];
      text = text.subspan(1);
    }
  }
  kept_.Keep(HandOnIfTerminal());
  return kept_.Take();
}

std::size_t PosixConsole::PutCharacters(ByteView text) {
  // The whole characters of the text; a lead byte at its end is left for the caller. A byte
  // that cannot lead ends a character, so the characters after the last such byte are the
  // lead-range bytes behind it taken two by two: an odd count ends in a lead byte.
  const std::size_t whole = cursor_.Walk(text);
  // On a terminal a control byte shows as "?", a second byte of a pair too: no second byte
  // of a character lies below 40h or is 7Fh, so this spoils none, and in UTF-8 such a pair
  // is no character and shows as one U+FFFD all the same.
  if (encoding_ == ConsoleEncoding::kUtf8) {
    AppendConverted(text.first(whole));
    return whole;
  }
  std::uint8_t* const copy = pending_.data() + pending_length_;
  if (whole != 0) std::memcpy(copy, text.data(), whole);
  if (terminal_) {
    for (std::size_t at = 0; at < whole; ++at) {
      if (is_control_byte(copy[at])) copy[at] = '?';
    }
  }
  pending_length_ += static_cast<int>(whole);
  return whole;
}

int PosixConsole::EndLine() {
  PollBreak();
  Reserve();
  PutHeldLead();
  // A line that ends short of older text on its row clears the rest of the row, so that no
  // tail of a longer notice stays beside a newer one.
  if (cursor_.OlderTextRight()) {
    AppendText("\x1b[K");
    cursor_.ClearRight();
  }
  Append('\r');
  Append('\n');
  cursor_.NextRow();
  kept_.Keep(HandOnIfTerminal());
  return kept_.Take();
}

void PosixConsole::ClearScreen() {
  Reserve();
  PutHeldLead();
  if (smart_) AppendText("\x1b[H\x1b[2J");
  // From here on the console knows where on the screen its text stands.
  cursor_.Clear(/*track=*/smart_);
}

void PosixConsole::PlaceCursor(int column, int row) {
  if (!cursor_.Inside(column, row)) return;
  Reserve();
  PutHeldLead();
  if (smart_) {
    AppendText("\x1b[");
    AppendText(NumberText(row));
    Append(';');
    AppendText(NumberText(column));
    Append('H');
  }
  cursor_.Place(column, row);
}

int PosixConsole::CursorRow() { return cursor_.row(); }

void PosixConsole::HideCursor() {
  cursor_hidden_ = true;
  if (!smart_) return;
  Reserve();
  AppendText("\x1b[?25l");
}

void PosixConsole::ShowCursor() {
  cursor_hidden_ = false;
  if (!smart_) return;
  Reserve();
  AppendText("\x1b[?25h");
}

int PosixConsole::UseStandardIo() {
  // A closed standard output fails here, and the direct console stays in use.
  if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) return FailureFromErrno(errno, true);
  // The direct console ends as at the end of the process: what it holds goes out to it and
  // its cursor is shown again.
  if (const int failure = Finish(); failure != kOk) return failure;
  if (owns_fd_ && fd_ != STDOUT_FILENO) ::close(fd_);
  BindOutput(STDOUT_FILENO, false);
  return kOk;
}

int PosixConsole::Finish() {
  Reserve();
  PutHeldLead();
  PlaceBelowWritten();
  if (smart_ && cursor_hidden_) AppendText("\x1b[?25h");
  cursor_hidden_ = false;
  kept_.Keep(HandOn());
  return kept_.Take();
}

void PosixConsole::FinishPromptly() {
  // One second for all of it: the room for the last pieces, then the pieces.
  const Deadline deadline = std::chrono::steady_clock::now() + kPromptWait;
  if (kPendingCapacity - pending_length_ < kLongestPiece) static_cast<void>(HandOn(&deadline));
  PutHeldLead();
  PlaceBelowWritten();
  if (smart_ && cursor_hidden_) AppendText("\x1b[?25h");
  cursor_hidden_ = false;
  static_cast<void>(HandOn(&deadline));
}

int PosixConsole::HandOnIfTerminal() {
  // A pipe or a file takes the text in batches of the collected bytes, handed on when they
  // fill up and at every end of the process. A terminal gets its text within 50 ms: the
  // first byte that waits sets the deadline, and the poll after it hands the text on.
  if (!terminal_ || deadline_set_ || pending_length_ == pending_start_) return kOk;
  if (!DeadlinesRaised()) return HandOn();
  itimerval deadline{};
  deadline.it_value.tv_usec = kTerminalDelayMs * 1000;
  if (::setitimer(ITIMER_REAL, &deadline, nullptr) != 0) return HandOn();
  deadline_set_ = true;
  return kOk;
}

void PosixConsole::HandOnAtDeadline(void* console) {
  auto* self = static_cast<PosixConsole*>(console);
  self->deadline_set_ = false;
  self->kept_.Keep(self->HandOn());
}

void PosixConsole::Reserve() {
  if (kPendingCapacity - pending_length_ < kLongestPiece) kept_.Keep(HandOn());
}

int PosixConsole::HandOn(const Deadline* deadline) {
  // The start moves with every part taken, so a break's ending that hands on from inside
  // the retry below neither repeats nor loses bytes.
  while (pending_start_ < pending_length_) {
    const std::size_t left = static_cast<std::size_t>(pending_length_ - pending_start_);
    ssize_t wrote;
    if (deadline == nullptr) {
      wrote = ::write(fd_, pending_.data() + pending_start_, left);
    } else {
      wrote = WriteWithin(left, *deadline);
      if (wrote == 0) break;  // the time is up
    }
    if (wrote > 0) {
      pending_start_ += static_cast<int>(wrote);
      continue;
    }
    const int error = wrote < 0 ? errno : 0;
    if (error == EINTR) {
      if (deadline == nullptr) PollBreak();
      continue;
    }
    // The output refused them: the collected bytes are dropped with the failure. A terminal
    // that has gone away (its line hung up) ends the run as a break does.
    pending_start_ = 0;
    pending_length_ = 0;
    if (terminal_ && (error == EIO || error == ENXIO) && deadline == nullptr) {
      RaiseBreak();
      PollBreak();
    }
    return error != 0 ? FailureFromErrno(error, true) : kWriteFault;
  }
  const bool all_taken = pending_start_ >= pending_length_;
  pending_start_ = 0;
  pending_length_ = 0;
  return all_taken ? kOk : kWriteFault;
}

ssize_t PosixConsole::WriteWithin(std::size_t count, Deadline deadline) {
  // Waits for room and writes without blocking: the descriptor is made non-blocking only for
  // this write, as other processes may share it.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd output{fd_, POLLOUT, 0};
    const int ready = ::poll(&output, 1, static_cast<int>(left.count()));
    if (ready == 0) return 0;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t wrote = ::write(fd_, pending_.data() + pending_start_, count);
    const int error = errno;
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags);
    if (wrote < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) continue;
    errno = error;
    return wrote;
  }
}

void PosixConsole::Append(std::uint8_t byte) { pending_[pending_length_++] = byte; }

void PosixConsole::AppendText(const char* bytes) {
  for (; *bytes != '\0'; ++bytes) Append(static_cast<std::uint8_t>(*bytes));
}

void PosixConsole::AppendText(const Text& text) {
  for (int k = 1; k <= text.length(); ++k) Append(text[k]);
}

void PosixConsole::AppendConverted(ByteView text) {
  // Whole characters, each looked up in the tables of what the converter makes of it.
  std::uint8_t* out = pending_.data() + pending_length_;
  const std::uint8_t* at = text.data();
  const std::uint8_t* const end = at + text.size();
  while (at < end) {
    const Utf8Form* form = &single_forms_[*at];
    if (form->length == 0) {
      // A lead byte: the form of the pair.
      const Utf8Form* row = pair_rows_[*at];
      if (row == nullptr) row = LearnPairRow(*at);
      form = &row[at[1]];
      at += 2;
    } else {
      if (ascii_as_is_ && end - at >= 8) {
        // Blanks and other printable ASCII go over eight at a time.
        std::uint64_t eight;
        std::memcpy(&eight, at, sizeof eight);
        if (AllPrintableAscii(eight)) {
          std::memcpy(out, &eight, sizeof eight);
          out += sizeof eight;
          at += sizeof eight;
          continue;
        }
      }
      at += 1;
    }
    // Four bytes are copied whatever the length: the collected bytes have room behind them.
    std::memcpy(out, form->bytes, sizeof form->bytes);
    out += form->length;
  }
  pending_length_ = static_cast<int>(out - pending_.data());
}

void PosixConsole::LearnForms() {
  pair_rows_.fill(nullptr);
  if (encoding_ != ConsoleEncoding::kUtf8) return;
  ascii_as_is_ = true;
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t character[1] = {static_cast<std::uint8_t>(byte)};
    if (IsLeadByte(character[0])) {
      single_forms_[byte] = Utf8Form{0, {}};
    } else {
      single_forms_[byte] = FormOf(ByteView(character));
    }
    if (byte >= 0x20 && byte < 0x7F) {
      const Utf8Form& form = single_forms_[byte];
      ascii_as_is_ = ascii_as_is_ && form.length == 1 && form.bytes[0] == byte;
    }
  }
}

const PosixConsole::Utf8Form* PosixConsole::LearnPairRow(std::uint8_t lead) {
  // The first pair of this lead byte: the converter is asked for all 256 at once.
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
  for (int second = 0; second < 256; ++second) {
    const std::uint8_t pair[2] = {lead, static_cast<std::uint8_t>(second)};
    pair_forms_[row][second] = FormOf(ByteView(pair));
  }
  pair_rows_[lead] = pair_forms_[row].data();
  return pair_rows_[lead];
}

PosixConsole::Utf8Form PosixConsole::FormOf(ByteView character) const {
  // What the converter makes of one character as this output shows it (a control byte on a
  // terminal is "?" first); U+FFFD when it has no UTF-8 form, as for every byte above 7Fh
  // when there is no converter.
  std::uint8_t shown[2] = {character[0], character.size() > 1 ? character[1] : std::uint8_t{0}};
  if (terminal_ && is_control_byte(shown[character.size() - 1])) shown[character.size() - 1] = '?';
  Utf8Form form{3, {0xEF, 0xBF, 0xBD, 0}};
  if (converter_ == nullptr) {
    if (character.size() == 1 && shown[0] < 0x80) form = Utf8Form{1, {shown[0], 0, 0, 0}};
    return form;
  }
  const iconv_t converter = static_cast<iconv_t>(converter_);
  char* in = reinterpret_cast<char*>(shown);
  std::size_t in_left = character.size();
  char bytes[8] = {};
  char* out = bytes;
  std::size_t out_left = sizeof bytes;
  const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  const std::size_t length = sizeof bytes - out_left;
  if (result == static_cast<std::size_t>(-1) || in_left != 0 || length == 0 ||
      length > sizeof form.bytes) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    return form;
  }
  form.length = static_cast<std::uint8_t>(length);
  std::memcpy(form.bytes, bytes, sizeof form.bytes);
  return form;
}

void PosixConsole::PutPair(std::uint8_t lead, std::uint8_t trail) {
  // A lead byte takes the next byte with it whatever it is, as everywhere in the program:
  // the pair is two columns, and one U+FFFD when it is no character.
  cursor_.Advance(2);
  if (encoding_ == ConsoleEncoding::kShiftJis) {
    Append(lead);
    // No second byte of a character lies below 40h or is 7Fh, so this never spoils one; it
    // keeps an ESC from reaching the terminal behind a lead byte.
    Append(terminal_ && is_control_byte(trail) ? static_cast<std::uint8_t>('?') : trail);
    return;
  }
  const std::uint8_t pair[2] = {lead, trail};
  AppendConverted(ByteView(pair));
}

void PosixConsole::PutHeldLead() {
  if (held_lead_ < 0) return;
  cursor_.Advance(1);
  if (encoding_ == ConsoleEncoding::kShiftJis) {
    Append(static_cast<std::uint8_t>(held_lead_));
  } else {
    AppendText("\xEF\xBF\xBD");  // U+FFFD: a lead byte alone is no character
  }
  held_lead_ = -1;
}

void PosixConsole::PlaceBelowWritten() {
  // The run ends with the cursor at the start of the row below the lowest row it wrote, so
  // that what comes after it (a shell's prompt) overwrites none of its text.
  const int lowest = cursor_.LowestWritten();
  if (lowest == 0) return;
  const int rows = cursor_.rows();
  const bool at_start = cursor_.column() == 1;
  if (lowest < rows) {
    if (cursor_.row() != lowest + 1 || !at_start) PlaceCursor(1, lowest + 1);
    return;
  }
  // The last row holds text: a line end there scrolls it up and leaves an empty row.
  if (cursor_.row() != rows || !at_start) PlaceCursor(1, rows);
  Append('\r');
  Append('\n');
  cursor_.NextRow();
}

}  // namespace torvex
