// Windows only: what the direct console (Win32Console) does on the output handle it is bound
// to, a console window (WindowConsole) or a file or a pipe (RedirectedConsole). The console's
// operations, as platform/host.h gives them, but the switch to the standard output: the
// direct console makes that, and binds the kind of console the new handle wants.
#pragma once

#include "platform/host.h"

namespace torvex {

class HandleConsole {
 public:
  virtual Failure Write(ByteView text) = 0;
  virtual Failure EndLine() = 0;
  virtual void ClearScreen() = 0;
  virtual void PlaceCursor(int column, int row) = 0;
  virtual int CursorRow() = 0;
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  virtual Failure Finish() = 0;
  virtual void FinishPromptly() = 0;

 protected:
  ~HandleConsole() = default;
};

}  // namespace torvex
