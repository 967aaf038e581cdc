// WASI only: the console of the program in a web page, which is the standard error and never
// a terminal. The text and CR LF line ends are collected and handed on unchanged, in batches
// and at every end of the process (platform/console_batches), and the four cursor operations
// write nothing: the stream is exactly the console transcript a run leaves on POSIX when its
// console is a pipe, and the page decodes it from Shift-JIS. UseStandardIo switches to the
// standard output.
#pragma once

#include "platform/console_batches.h"
#include "platform/host.h"

namespace torvex {

class WasiConsole final : public Console {
 public:
  WasiConsole() = default;
  ~WasiConsole() override;
  WasiConsole(const WasiConsole&) = delete;
  WasiConsole& operator=(const WasiConsole&) = delete;

  Failure Write(ByteView text) override;
  Failure EndLine() override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override;
  void HideCursor() override {}
  void ShowCursor() override {}
  Failure UseStandardIo() override;
  Failure Finish() override;
  void FinishPromptly() override { static_cast<void>(Finish()); }

 private:
  /// The raw writes to the standard error or output; the page's streams never stall, so
  /// a write within a deadline is a write.
  class Output final : public ConsoleOutput {
   public:
    ConsoleTransfer Write(ByteView bytes) override;
    ConsoleTransfer WriteWithin(ByteView bytes, ConsoleDeadline) override { return Write(bytes); }
    int fd = 2;
  };

  Output output_;
  // The collected text, and the model of a console that is no terminal: an 80x25 window.
  ConsoleBatches batches_{output_};
};

}  // namespace torvex
