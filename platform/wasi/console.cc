#include "platform/wasi/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/break.h"
#include "platform/posix/errors.h"

namespace torvex {

ConsoleTransfer WasiConsole::Output::Write(ByteView bytes) {
  ConsoleTransfer transfer;
  const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
  if (wrote > 0) {
    transfer.took = static_cast<std::size_t>(wrote);
  } else if (wrote < 0 && errno == EINTR) {
    transfer.interrupted = true;
  } else {
    transfer.failure = wrote < 0 ? FailureFromErrno(errno, /*writing=*/true) : kWriteFault;
  }
  return transfer;
}

WasiConsole::~WasiConsole() { static_cast<void>(Finish()); }

int WasiConsole::Write(ByteView text) {
  PollBreak();
  batches_.PutText(text);
  return batches_.TakeFailure();
}

int WasiConsole::EndLine() {
  PollBreak();
  batches_.PutLineEnd();
  return batches_.TakeFailure();
}

void WasiConsole::ClearScreen() { batches_.Clear(/*track=*/false); }

void WasiConsole::PlaceCursor(int column, int row) {
  static_cast<void>(batches_.Place(column, row));
}

int WasiConsole::CursorRow() { return batches_.cursor().row(); }

int WasiConsole::UseStandardIo() {
  if (const int failure = Finish(); failure != kOk) return failure;
  output_.fd = 1;
  return kOk;
}

int WasiConsole::Finish() { return batches_.Finish(); }

}  // namespace torvex
