// Windows only: the direct console, in a Windows console window or redirected to a file or a
// pipe.
//
// The direct console is the process's console window (CONOUT$) when it has one, else the
// standard error; UseStandardIo switches to the standard output. Each output is bound, as it
// comes, to the console of its kind: a console window to WindowConsole
// (platform/win32/window_console.h), a file or a pipe to RedirectedConsole
// (platform/win32/redirected_console.h), and every operation goes to the bound one. A console
// window is written as a screen from its first clear, unless TORVEX_CONSOLE_STREAM=1 is set:
// then every write goes to it at once.
#pragma once

#include "platform/host.h"
#include "platform/win32/redirected_console.h"
#include "platform/win32/window_console.h"

namespace torvex {

class Win32Console final : public Console {
 public:
  /// A pipe or a file takes the text in batches of this many bytes.
  static constexpr int kBatchBytes = ConsoleBatches::kBatchBytes;

  /// Binds the direct console.
  Win32Console();
  /// Binds an already open handle (tests), which stays the caller's: a console window when
  /// the console API takes it, else redirected. A window is written as a screen when
  /// `as_screen` is set, else at every write.
  explicit Win32Console(void* output, bool as_screen = false);
  ~Win32Console() override;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  Failure Write(ByteView text) override;
  Failure EndLine() override;
  void ClearScreen() override { bound_->ClearScreen(); }
  void PlaceCursor(int column, int row) override { bound_->PlaceCursor(column, row); }
  int CursorRow() override { return bound_->CursorRow(); }
  void HideCursor() override { bound_->HideCursor(); }
  void ShowCursor() override { bound_->ShowCursor(); }
  Failure UseStandardIo() override;
  Failure Finish() override { return bound_->Finish(); }
  void FinishPromptly() override { bound_->FinishPromptly(); }
  /// Whether the output is a console window written as a screen now (tests).
  bool WritesAScreen() const { return bound_ == &window_ && window_.on_screen(); }

 private:
  /// Makes `output` (a HANDLE) the output, bound to the console of its kind.
  void BindOutput(void* output, bool owns_output);

  void* output_ = nullptr;  // the HANDLE written to
  bool owns_output_ = false;
  bool as_screen_ = true;  // a console window is written as a screen
  WindowConsole window_;
  RedirectedConsole redirected_;
  HandleConsole* bound_ = &redirected_;
};

}  // namespace torvex
