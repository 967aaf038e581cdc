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
//   ESC[K          where a line ends short of older text on its row, once the console has
//                  cleared the screen and knows what its rows hold
// On such a terminal the console keeps a model of the screen (platform/console_screen.h)
// from the first ClearScreen on: the operations change the model, and within 50 ms of a
// change, and at every end, a refresh brings the terminal to it with the rows that changed
// (ESC[r;cH, the row's text, ESC[K) and the cursor. Before that first clear, on a "dumb"
// terminal, on a window larger than the model holds, or with TORVEX_CONSOLE_STREAM=1 set,
// the terminal gets every byte within 50 ms instead. Elsewhere the four cursor operations write
// nothing, and text and CR LF line ends are collected and handed on in batches of 32 KiB and
// at every end of the process: that stream is the console transcript. Text is Shift-JIS;
// with the UTF-8 encoding it is converted (CP932, platform/unix/utf8_display) for display, a
// double-byte character split across two writes held until its second byte comes, and a byte that
// cannot be converted shown as U+FFFD. A hand-on that fails is reported by the next write, line end
// or Finish, never dropped; a terminal that has gone away (EIO) ends the run as a break does; and
// the end after a break gives an output that takes nothing about a second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console_batches.h"
#include "platform/console_screen.h"
#include "platform/host.h"
#include "platform/unix/utf8_display.h"

namespace torvex {

enum class ConsoleEncoding { kShiftJis, kUtf8 };

/// TORVEX_CONSOLE_ENCODING ("sjis" or "utf-8"); unset, UTF-8 when the locale's codeset is
/// UTF-8, else Shift-JIS.
ConsoleEncoding ConsoleEncodingFromEnvironment();

class PosixConsole final : public Console, private ConsoleTextForm, private ScreenWriter {
 public:
  /// A pipe or a file takes the text in batches of this many bytes.
  static constexpr int kBatchBytes = ConsoleBatches::kBatchBytes;

  /// Binds the direct console.
  explicit PosixConsole(ConsoleEncoding encoding);
  /// Binds an already open descriptor (tests): `is_terminal` decides the behaviour and
  /// `columns` x `rows` is the window. The raw writes go through `through` when it is given
  /// (tests: a wrapper of an Output of their own on `fd` that makes chosen writes fail); it
  /// outlives the console. A terminal is written byte for byte unless `as_screen` is set.
  PosixConsole(int fd, ConsoleEncoding encoding, bool is_terminal, int columns, int rows,
               ConsoleOutput* through = nullptr, bool as_screen = false);
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  Failure Write(ByteView text) override;
  Failure EndLine() override;
  Failure WriteLine(ByteView text) override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override;
  void HideCursor() override;
  void ShowCursor() override;
  Failure UseStandardIo() override;
  Failure Finish() override;
  void FinishPromptly() override;

  /// The raw writes to a console's descriptor.
  class Output final : public ConsoleOutput {
   public:
    /// `terminal`: a write that finds the terminal gone (its line hung up) says so.
    void Bind(int fd, bool terminal) {
      fd_ = fd;
      terminal_ = terminal;
    }
    int fd() const { return fd_; }

    ConsoleTransfer Write(ByteView bytes) override;
    /// Waits for room and writes without blocking: the descriptor is made non-blocking only
    /// for this write, as other processes may share it.
    ConsoleTransfer WriteWithin(ByteView bytes, ConsoleDeadline deadline) override;

   private:
    int fd_ = 2;
    bool terminal_ = false;
  };

 private:
  /// Makes `fd` the output: decides terminal or not and takes the window size, once.
  void BindOutput(int fd, bool owns_fd);
  /// The window is `columns` x `rows`; the form of the text follows the output.
  void SetWindowAndForm(int columns, int rows);
  /// On a terminal, sets the deadline by which the waiting text is handed on (and a screen
  /// brought to its model); elsewhere the bytes wait until the collected ones fill up.
  Failure HandOnIfTerminal();
  /// What the deadline runs (platform/break.h): hands on the waiting text.
  static void HandOnAtDeadline(void* console);
  /// A terminal sees its text at most this long after it was written.
  static constexpr int kTerminalDelayMs = 50;
  /// Moves the cursor to column 1 of the row below the lowest row that holds text.
  void PlaceBelowWritten();
  /// Whether the terminal is written as a screen (the model is in use).
  bool on_screen() const { return screen_.started(); }
  /// Collects ESC [ `row` ; `column` H.
  void AppendPlace(int column, int row);

  // The text's form on a terminal (control bytes as "?") or in UTF-8 (platform/console_batches.h).
  std::size_t Growth() const override;
  std::size_t Put(ByteView characters, std::uint8_t* out) override;
  std::size_t PutLoneLead(std::uint8_t lead, std::uint8_t* out) override;

  // The screen refresh's drawing, in the terminal's sequences (platform/console_screen.h).
  void MoveTo(int column, int row) override;
  void Characters(ByteView characters) override;
  void LoneLead(std::uint8_t lead) override;
  void ClearToEnd() override;
  void NextLine() override;
  void ClearAll() override;
  void ShowCursor(bool shown) override;

  ConsoleEncoding encoding_;
  bool owns_fd_ = false;
  bool terminal_ = false;  // control bytes in text are shown as "?"
  bool smart_ = false;     // a terminal that takes the escape sequences
  bool cursor_hidden_ = false;
  bool deadline_set_ = false;  // the timer runs for text that waits for the terminal
  bool stream_only_ = false;   // TORVEX_CONSOLE_STREAM: a terminal gets every byte
  Output output_;
  // The collected text and the cursor, and what the screen holds of the console's text:
  // known on a smart terminal from the first ClearScreen on.
  ConsoleBatches batches_{output_};
  Utf8Display utf8_;  // the UTF-8 forms, set for the output when it is bound
  // The screen on a smart terminal, from its first ClearScreen on.
  ConsoleScreen screen_;
};

}  // namespace torvex
