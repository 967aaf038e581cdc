/*
 * Collects text and line ends in batches_, which writes them out through Output, and polls the
 * break before either is added.
 */
#include "platform/wasi/console.h"

#include "platform/break.h"
#include "platform/posix/console_write.h"

namespace torvex {

ConsoleTransfer WasiConsole::Output::Write(ByteView bytes) {
  return WriteToConsole(fd, bytes, /*terminal=*/false);
}

WasiConsole::~WasiConsole() { static_cast<void>(Finish()); }

Failure WasiConsole::Write(ByteView text) {
  PollBreak();
  batches_.PutText(text);
  return batches_.TakeFailure();
}

Failure WasiConsole::EndLine() {
  PollBreak();
  batches_.PutLineEnd();
  return batches_.TakeFailure();
}

void WasiConsole::ClearScreen() { batches_.Clear(/*track=*/false); }

void WasiConsole::PlaceCursor(int column, int row) {
  static_cast<void>(batches_.Place(column, row));
}

int WasiConsole::CursorRow() { return batches_.cursor().row(); }

Failure WasiConsole::UseStandardIo() {
  // Held text goes out before the descriptor changes, or it would land on the standard output; if
  // that fails, fd keeps its value.
  if (const Failure failure = Finish(); failure != kOk) return failure;
  output_.fd = 1;
  return kOk;
}

Failure WasiConsole::Finish() { return batches_.Finish(); }

}  // namespace torvex
