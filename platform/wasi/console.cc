#include "platform/wasi/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/break.h"
#include "platform/posix/errors.h"

namespace torvex {

WasiConsole::~WasiConsole() { static_cast<void>(Finish()); }

int WasiConsole::Write(ByteView text) {
  PollBreak();
  if (!text.empty() && held_lead_ >= 0) {
    // The second byte of a pair that the last write ended in: the pair is two columns.
    cursor_.Advance(2);
    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(held_lead_), text[0]};
    Append(ByteView(pair));
    held_lead_ = -1;
    text = text.subspan(1);
  }
  const std::size_t whole = cursor_.Walk(text);
  Append(text.first(whole));
  // A lead byte left at the end: its second byte may come with the next write.
  if (whole < text.size()) held_lead_ = text[whole];
  return kept_.Take();
}

int WasiConsole::EndLine() {
  PollBreak();
  PutHeldLead();
  Append(Text::AsBytes("\r\n"));
  cursor_.NextRow();
  return kept_.Take();
}

void WasiConsole::ClearScreen() {
  PutHeldLead();
  cursor_.Clear(/*track=*/false);
}

void WasiConsole::PlaceCursor(int column, int row) {
  if (!cursor_.Inside(column, row)) return;
  PutHeldLead();
  cursor_.Place(column, row);
}

int WasiConsole::CursorRow() { return cursor_.row(); }

int WasiConsole::UseStandardIo() {
  if (const int failure = Finish(); failure != kOk) return failure;
  fd_ = 1;
  return kOk;
}

int WasiConsole::Finish() {
  PutHeldLead();
  kept_.Keep(HandOn());
  return kept_.Take();
}

void WasiConsole::Append(ByteView bytes) {
  while (!bytes.empty()) {
    if (pending_length_ == kBatchBytes) kept_.Keep(HandOn());
    const std::size_t room = static_cast<std::size_t>(kBatchBytes - pending_length_);
    const std::size_t part = bytes.size() < room ? bytes.size() : room;
    std::memcpy(pending_.data() + pending_length_, bytes.data(), part);
    pending_length_ += static_cast<int>(part);
    bytes = bytes.subspan(part);
  }
}

void WasiConsole::PutHeldLead() {
  if (held_lead_ < 0) return;
  cursor_.Advance(1);
  const std::uint8_t lead = static_cast<std::uint8_t>(held_lead_);
  held_lead_ = -1;
  Append(ByteView(&lead, 1));
}

int WasiConsole::HandOn() {
  int done = 0;
  int failure = kOk;
  while (done < pending_length_) {
    const ssize_t wrote =
        ::write(fd_, pending_.data() + done, static_cast<std::size_t>(pending_length_ - done));
    if (wrote > 0) {
      done += static_cast<int>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      failure = wrote < 0 ? FailureFromErrno(errno, /*writing=*/true) : kWriteFault;
      break;
    }
  }
  pending_length_ = 0;
  return failure;
}

}  // namespace torvex
