// The console's text on an output that takes it in batches (a pipe, a file, or a terminal
// that gets it a moment later), OS-independent: the collected bytes, the lead byte of a
// double-byte character that waits for its second byte, the failure of a hand-on that came
// when none could be told, and the cursor model that the text moves. Each host gives the raw
// writes to its output (ConsoleOutput) and, where its output shows text in bytes of its own,
// that form (ConsoleTextForm); everything else about collecting and handing on console bytes
// is here, so every host collects, holds, hands on and fails alike.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/console_cursor.h"
#include "platform/host.h"
#include "platform/kept_failure.h"
#include "text/copy_bytes.h"

namespace torvex {

/// What one raw write to a console's output did.
struct ConsoleTransfer {
  std::size_t took = 0;      // the bytes written
  Failure failure = kOk;     // the failure number when the write failed or its time ran out
  bool interrupted = false;  // cut short before it moved a byte: made again
  bool gone = false;         // with a failure: the output has gone away (a hung-up terminal)
};

using ConsoleDeadline = std::chrono::steady_clock::time_point;

/// The raw writes to a console's output, made once each: no retries, no break polled.
class ConsoleOutput {
 public:
  /// Writes some of `bytes` (never empty), waiting as long as the output takes. Taking
  /// nothing without a failure is a refused write.
  virtual ConsoleTransfer Write(ByteView bytes) = 0;
  /// Writes some of `bytes` without waiting past `deadline`; fails with 29 when the time ran
  /// out before the output took any.
  virtual ConsoleTransfer WriteWithin(ByteView bytes, ConsoleDeadline deadline) = 0;

 protected:
  ~ConsoleOutput() = default;
};

/// How an output shows the console's text, where that is not the text's own bytes.
class ConsoleTextForm {
 public:
  /// The most bytes that one byte of text becomes.
  virtual std::size_t Growth() const = 0;
  /// Puts the form of whole characters (a lead byte takes the byte after it, whatever that
  /// is) at `out`, which has room for Growth() bytes for every byte of the text and
  /// kFormSlack bytes behind those; returns how many bytes the form has.
  virtual std::size_t Put(ByteView characters, std::uint8_t* out) = 0;
  /// The same for a lead byte whose second byte never came: a character one column wide.
  virtual std::size_t PutLoneLead(std::uint8_t lead, std::uint8_t* out) = 0;

  /// The bytes a form may write past its own.
  static constexpr std::size_t kFormSlack = 4;

 protected:
  ~ConsoleTextForm() = default;
};

class ConsoleBatches {
 public:
  /// The collected bytes are handed on once they reach this many, and at every end.
  static constexpr std::size_t kBatchBytes = 32 * 1024;
  /// The longest piece of its own that a console appends at once (an escape sequence with
  /// two numbers): Reserve leaves room for it.
  static constexpr std::size_t kLongestPiece = 32;

  explicit ConsoleBatches(ConsoleOutput& output) : output_(output) {}
  ConsoleBatches(const ConsoleBatches&) = delete;
  ConsoleBatches& operator=(const ConsoleBatches&) = delete;

  /// The form text is shown in from now on; null for the text's own bytes (a transcript).
  /// The form lives as long as it is used.
  void SetForm(ConsoleTextForm* form);

  /// The cursor model that the collected text and line ends move.
  ConsoleCursor& cursor() { return cursor_; }
  const ConsoleCursor& cursor() const { return cursor_; }

  /// Collects text at the cursor, handing on each batch that fills: the whole characters,
  /// a lead byte held from the last text with this text's first byte, and a lead byte that
  /// ends this text held for the next one (the pair goes out whole).
  void PutText(ByteView text) {
    // Most texts: nothing held, and room for the whole text (or its form) and a piece after
    // it.
    if (held_lead_ < 0 && form_ == nullptr && !text.empty() &&
        kBatchBytes - length_ >= kLongestPiece + text.size()) {
      const std::size_t whole = cursor_.Walk(text);
      CopyBytes(bytes_.data() + length_, text.data(), whole);
      length_ += whole;
      if (whole < text.size()) held_lead_ = text[whole];
      return;
    }
    if (held_lead_ < 0 && form_ != nullptr && !text.empty() &&
        kBatchBytes - length_ >= kLongestPiece + growth_ * text.size()) {
      const std::size_t whole = cursor_.Walk(text);
      if (whole > 0) length_ += form_->Put(text.first(whole), bytes_.data() + length_);
      if (whole < text.size()) held_lead_ = text[whole];
      return;
    }
    PutTextAcross(text);
  }
  /// A lead byte still waiting for its second byte goes out alone. Asked before every line
  /// end and cursor move, so the common case (none held) costs one comparison.
  void PutHeldLead() {
    if (held_lead_ >= 0) PutLoneLead();
  }
  /// Collects CR LF, a held lead byte gone out first: the cursor goes to column 1 of the
  /// next row.
  void PutLineEnd() {
    Reserve();
    PutHeldLead();
    // Reserve left room for a piece, a lone lead byte in its form and CR LF among them.
    bytes_[length_++] = '\r';
    bytes_[length_++] = '\n';
    cursor_.NextRow();
  }
  /// A blank screen: column 1 of row 1, a held lead byte gone out first; `track` starts
  /// keeping what the rows hold (ConsoleCursor::Clear).
  void Clear(bool track);
  /// Moves the cursor, a held lead byte gone out first; false, and nothing done, when the
  /// place lies outside the window.
  bool Place(int column, int row) {
    if (!cursor_.Inside(column, row)) return false;
    Reserve();
    PutHeldLead();
    cursor_.Place(column, row);
    return true;
  }
  /// Collects a piece of the console's own (at most kLongestPiece bytes) that moves no
  /// cursor; room for it was made by Reserve.
  void Append(ByteView piece);

  /// Collects whole characters as the output shows them, moving no cursor: for a screen
  /// refresh, which places the cursor itself (a row of a screen at a time).
  void PutShown(ByteView characters) {
    if (kBatchBytes - length_ < kLongestPiece + growth_ * characters.size()) Keep(HandOn());
    Collect(characters);
  }
  /// The same for a lead byte whose second byte never came.
  void PutShownLoneLead(std::uint8_t lead);

  /// PutText for the texts that go out in parts, or with a lead byte held, or in a form.
  void PutTextAcross(ByteView text);
  /// Makes room for one piece, handing on what is collected when less than that is left.
  void Reserve() {
    if (kBatchBytes - length_ < kLongestPiece) Keep(HandOn());
  }
  /// Whether collected bytes wait to be handed on.
  bool Waiting() const { return start_ < length_; }
  /// Hands on what is collected, waiting as long as the output takes (the break is polled
  /// after every write, so a break whose signal cut one short ends the run before another
  /// write can wait), or up to the deadline once one is set; the failure number of a
  /// refused write or a time that ran out, else 0. The bytes are gone either way. An
  /// output that has gone away ends the run as a break does.
  Failure HandOn();
  /// From now on every hand-on gives up at `deadline`: for the end after a break, so that
  /// an output that takes nothing never keeps the process from ending.
  void HandOnWithin(ConsoleDeadline deadline);

  /// Keeps a hand-on's failure for the next operation that returns one.
  void Keep(Failure failure) { kept_.Keep(failure); }
  /// The kept failure, or 0; nothing is kept afterwards.
  Failure TakeFailure() { return kept_.Take(); }
  /// The end of the output: a held lead byte goes out, then everything collected; the
  /// failure number of a hand-on that the output refused since the last one was told.
  Failure Finish();

 private:
  void Collect(ByteView characters);
  void PutLoneLead();

  ConsoleOutput& output_;
  ConsoleTextForm* form_ = nullptr;
  std::size_t growth_ = 1;
  ConsoleCursor cursor_;
  int held_lead_ = -1;  // a lead byte that ended the last text, or -1
  KeptFailure kept_;
  bool limited_ = false;  // the hand-ons give up at deadline_
  ConsoleDeadline deadline_{};
  // The collected bytes, from start_ (what a hand-on has written already) to length_.
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  // Never read before it is written: left as it is, so that its pages are touched only as
  // the console's text reaches them.
  std::array<std::uint8_t, kBatchBytes + ConsoleTextForm::kFormSlack> bytes_;
};

}  // namespace torvex
