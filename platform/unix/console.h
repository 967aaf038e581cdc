// POSIX only: the console on a terminal, a pipe or a file.
//
// The direct console is the controlling terminal (/dev/tty) when it opens for writing, else
// the standard error; UseStandardIo switches to the standard output. On a terminal (isatty)
// the console shows a control byte (below 20h, or 7Fh) inside text as "?"; when TERM is also
// not "dumb" it writes these sequences and nothing else of its own:
//   ESC[H ESC[2J   ClearScreen: cursor home, window erased
//   ESC[r;cH       PlaceCursor: row r, column c (only inside the window)
//   ESC[?25l       HideCursor
//   ESC[?25h       ShowCursor (also at Finish, when the cursor was hidden)
// A terminal sees every write within 50 ms. Elsewhere the four cursor operations write
// nothing, and text and CR LF line ends are collected and handed on in batches of 32 KiB and
// at every end of the process: that stream is the console transcript. Text is Shift-JIS;
// with the UTF-8 encoding it is converted (CP932) for display, a double-byte character split
// across two writes held until its second byte comes, and a byte that cannot be converted
// shown as U+FFFD. A hand-on that fails is reported by the next write, line end or Finish,
// never dropped; a terminal that has gone away (EIO) ends the run as a break does; and the
// end after a break gives an output that takes nothing about a second.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/console_cursor.h"
#include "platform/host.h"
#include "platform/kept_failure.h"

namespace torvex {

enum class ConsoleEncoding { kShiftJis, kUtf8 };

/// TORVEX_CONSOLE_ENCODING ("sjis" or "utf-8"); unset, UTF-8 when the locale's codeset is
/// UTF-8, else Shift-JIS.
ConsoleEncoding ConsoleEncodingFromEnvironment();

class PosixConsole final : public Console {
 public:
  /// A pipe or a file takes the text in batches of this many bytes.
  static constexpr int kBatchBytes = 32 * 1024;

  /// Binds the direct console.
  explicit PosixConsole(ConsoleEncoding encoding);
  /// Binds an already open descriptor (tests): `is_terminal` decides the behaviour and
  /// `columns` x `rows` is the window.
  PosixConsole(int fd, ConsoleEncoding encoding, bool is_terminal, int columns, int rows);
  ~PosixConsole() override;

  int Write(ByteView text) override;
  int EndLine() override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override;
  void HideCursor() override;
  void ShowCursor() override;
  int UseStandardIo() override;
  int Finish() override;
  void FinishPromptly() override;

 private:
  /// Bytes collected before they are handed on; a longer write goes out in several parts.
  static constexpr int kPendingCapacity = kBatchBytes;
  /// The most bytes that one byte of text can become: three in UTF-8 (a half-width katakana,
  /// or U+FFFD for a byte that is no character).
  static constexpr std::size_t kMaxGrowth = 3;

  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  /// Makes `fd` the output: decides terminal or not and takes the window size, once.
  void BindOutput(int fd, bool owns_fd);
  using Deadline = std::chrono::steady_clock::time_point;
  /// How long the end after a break waits for an output that takes nothing.
  static constexpr std::chrono::milliseconds kPromptWait{1000};

  /// Makes room for one piece of output, handing on what is collected when it is short.
  void Reserve();
  /// Hands on what is collected, waiting as long as the output takes, or up to `deadline`;
  /// the failure number of a refused write (or of a time that ran out), else 0. The bytes
  /// are gone either way.
  int HandOn(const Deadline* deadline = nullptr);
  /// One write of up to `count` collected bytes once the output has room, never blocking
  /// past `deadline`; 0 when the time is up.
  ssize_t WriteWithin(std::size_t count, Deadline deadline);
  /// On a terminal, sets the deadline by which the waiting text is handed on; elsewhere the
  /// bytes wait until the collected ones fill up.
  int HandOnIfTerminal();
  /// What the deadline runs (platform/break.h): hands on the waiting text.
  static void HandOnAtDeadline(void* console);
  /// A terminal sees its text at most this long after it was written.
  static constexpr int kTerminalDelayMs = 50;
  void Append(std::uint8_t byte);
  void AppendText(const char* bytes);
  void AppendText(const Text& text);
  /// A character's UTF-8 form as the converter gives it (U+FFFD when it has none); in the
  /// table of single bytes, length 0 marks a lead byte.
  struct Utf8Form {
    std::uint8_t length;
    std::uint8_t bytes[4];
  };
  /// Converts whole characters into the collected output; the output has room for
  /// kMaxGrowth bytes for every byte of the text.
  void AppendConverted(ByteView text);
  /// Asks the converter for the forms of the single bytes as this output shows them (UTF-8
  /// only) and forgets the pairs learned for another output.
  void LearnForms();
  /// Asks the converter for the forms of the 256 pairs of a lead byte, the first time one of
  /// them comes (a log uses few of the 60 lead bytes).
  const Utf8Form* LearnPairRow(std::uint8_t lead);
  /// Asks the converter for the form of one character as this output shows it.
  Utf8Form FormOf(ByteView character) const;
  /// Puts whole characters of the text (as many as it holds) at the cursor; how many bytes
  /// they took. A lead byte at its end is left for the caller.
  std::size_t PutCharacters(ByteView text);
  void PutPair(std::uint8_t lead, std::uint8_t trail);
  /// A lead byte still waiting for its second byte goes out alone.
  void PutHeldLead();
  /// Moves the cursor to column 1 of the row below the lowest row that holds text.
  void PlaceBelowWritten();

  ConsoleEncoding encoding_;
  void* converter_ = nullptr;  // CP932 to UTF-8 (an iconv descriptor); null when not converting
  int fd_ = 2;
  bool owns_fd_ = false;
  bool terminal_ = false;  // control bytes in text are shown as "?"
  bool smart_ = false;     // a terminal that takes the escape sequences
  bool cursor_hidden_ = false;
  // The cursor, and what the screen holds of the console's text: known on a smart terminal
  // from the first ClearScreen on.
  ConsoleCursor cursor_;
  int held_lead_ = -1;         // a lead byte that ended a write, or -1
  KeptFailure kept_;           // a hand-on's failure, reported by the next operation that can
  bool deadline_set_ = false;  // the timer runs for text that waits for the terminal
  int pending_start_ = 0;
  int pending_length_ = 0;
  // The last form copied may reach three bytes past the collected ones.
  std::array<std::uint8_t, kPendingCapacity + 3> pending_{};
  // What the converter makes of each character, asked once: the converter is slow per call,
  // a table look-up per character is not. Single bytes are asked when the output is bound.
  std::array<Utf8Form, 256> single_forms_{};
  std::array<const Utf8Form*, 256> pair_rows_{};  // the learned row of a lead byte, or null
  bool ascii_as_is_ = false;                      // printable ASCII converts to itself
  static constexpr int kLeadBytes = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
  std::array<std::array<Utf8Form, 256>, kLeadBytes> pair_forms_;
};

}  // namespace torvex
