// Windows only: the console redirected to a file or a pipe. The four cursor operations do
// nothing and the Shift-JIS bytes and CR LF line ends go out unchanged: that stream is the
// console transcript, as on POSIX. Text and line ends are collected and handed on in batches
// of 32 KiB and at every end (platform/console_batches), and the cursor's row is the one it
// would have in an 80 x 25 window. A hand-on that fails is reported by the next write, line
// end or Finish, never dropped; the end after a break gives an output that takes nothing
// about a second.
#pragma once

#include "platform/console_batches.h"
#include "platform/win32/handle_console.h"

namespace torvex {

class RedirectedConsole final : public HandleConsole {
 public:
  RedirectedConsole() = default;
  RedirectedConsole(const RedirectedConsole&) = delete;
  RedirectedConsole& operator=(const RedirectedConsole&) = delete;

  /// Makes `output` (a HANDLE, which stays the caller's) the output; the cursor model goes
  /// on where it stands.
  void Bind(void* output) { output_.handle = output; }
  /// The cursor model goes on from `column`, `row` of another window (kept inside its own).
  void ContinueFrom(int column, int row);

  Failure Write(ByteView text) override;
  Failure EndLine() override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override;
  void HideCursor() override {}
  void ShowCursor() override {}
  Failure Finish() override;
  void FinishPromptly() override;

 private:
  /// The raw writes to the file or pipe.
  class Output final : public ConsoleOutput {
   public:
    ConsoleTransfer Write(ByteView bytes) override;
    /// A disk file or NUL takes its bytes at once; a pipe is put in its no-wait mode for
    /// this write only (other processes may share it).
    ConsoleTransfer WriteWithin(ByteView bytes, ConsoleDeadline deadline) override;
    void* handle = nullptr;
  };

  Output output_;
  ConsoleBatches batches_{output_};  // the collected text and the cursor model
};

}  // namespace torvex
