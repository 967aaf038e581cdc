// WASI only: the console of the program in a web page, which is the standard error and never
// a terminal. The text and CR LF line ends are collected and handed on unchanged, in batches
// and at every end of the process, and the four cursor operations write nothing: the stream
// is exactly the console transcript a run leaves on POSIX when its console is a pipe, and
// the page decodes it from Shift-JIS. UseStandardIo switches to the standard output.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console_cursor.h"
#include "platform/host.h"
#include "platform/kept_failure.h"

namespace torvex {

class WasiConsole final : public Console {
 public:
  static constexpr int kBatchBytes = 32 * 1024;

  WasiConsole() = default;
  ~WasiConsole() override;
  WasiConsole(const WasiConsole&) = delete;
  WasiConsole& operator=(const WasiConsole&) = delete;

  int Write(ByteView text) override;
  int EndLine() override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override;
  void HideCursor() override {}
  void ShowCursor() override {}
  int UseStandardIo() override;
  int Finish() override;
  void FinishPromptly() override { static_cast<void>(Finish()); }

 private:
  void Append(ByteView bytes);
  void PutHeldLead();
  /// Hands on what is collected; the failure number of a refused write, else 0.
  int HandOn();

  int fd_ = 2;
  ConsoleCursor cursor_;  // the model of a console that is no terminal: an 80x25 window
  int held_lead_ = -1;    // a lead byte that ended the last write, waiting for its second byte
  KeptFailure kept_;      // a hand-on's failure, reported by the next operation that can
  int pending_length_ = 0;
  std::array<std::uint8_t, kBatchBytes> pending_{};
};

}  // namespace torvex
