#include "platform/win32/redirected_console.h"

#include <windows.h>

#include <algorithm>

#include "platform/break.h"
#include "platform/win32/errors.h"

namespace torvex {
namespace {

/// How long the end after a break waits for an output that takes nothing, and how long it
/// waits between two offers of the bytes.
constexpr std::chrono::milliseconds kPromptWait{1000};
constexpr DWORD kPromptRetryMs = 10;

}  // namespace

ConsoleTransfer RedirectedConsole::Output::Write(ByteView bytes) {
  ConsoleTransfer transfer;
  DWORD took = 0;
  if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &took, nullptr)) {
    const DWORD error = GetLastError();
    // A break cancels a write that waits for its reader: served, then tried again. A closed
    // pipe is 29.
    if (error == ERROR_OPERATION_ABORTED) {
      transfer.interrupted = true;
    } else {
      transfer.failure = FailureFromWin32(error, /*writing=*/true);
    }
    return transfer;
  }
  transfer.took = took;
  return transfer;
}

ConsoleTransfer RedirectedConsole::Output::WriteWithin(ByteView bytes, ConsoleDeadline deadline) {
  // In the no-wait mode a write takes what fits, or nothing (wine's takes a write whole or
  // not at all, so ever smaller parts are offered), and the bytes are offered again every
  // 10 ms until some are taken or the time is up. A pipe whose wait mode cannot be set
  // (wine's view of a host pipe) cannot be written within a bound: its bytes are given up.
  if (GetFileType(handle) != FILE_TYPE_PIPE) return Write(bytes);
  DWORD state = 0;
  if (!GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0)) {
    state = PIPE_READMODE_BYTE | PIPE_WAIT;
  }
  DWORD no_wait = (state & PIPE_READMODE_MESSAGE) | PIPE_NOWAIT;
  ConsoleTransfer transfer;
  transfer.failure = kWriteFault;  // until some bytes are taken in time
  if (!SetNamedPipeHandleState(handle, &no_wait, nullptr, nullptr)) return transfer;
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD took = 0;
    bool refused = false;
    for (DWORD part = static_cast<DWORD>(bytes.size()); part > 0 && took == 0; part /= 2) {
      refused = !WriteFile(handle, bytes.data(), part, &took, nullptr);
      if (refused) break;
    }
    if (refused) {
      transfer.failure = FailureFromWin32(GetLastError(), /*writing=*/true);
      break;
    }
    if (took > 0) {
      transfer.failure = kOk;
      transfer.took = took;
      break;
    }
    Sleep(kPromptRetryMs);
  }
  DWORD restored = state & (PIPE_READMODE_MESSAGE | PIPE_NOWAIT);
  SetNamedPipeHandleState(handle, &restored, nullptr, nullptr);
  return transfer;
}

void RedirectedConsole::ContinueFrom(int column, int row) {
  ConsoleCursor& cursor = batches_.cursor();
  cursor.Place(std::clamp(column, 1, cursor.columns()), std::clamp(row, 1, cursor.rows()));
}

Failure RedirectedConsole::Write(ByteView text) {
  batches_.PutText(text);
  return batches_.TakeFailure();
}

Failure RedirectedConsole::EndLine() {
  batches_.PutLineEnd();
  return batches_.TakeFailure();
}

void RedirectedConsole::ClearScreen() { batches_.Clear(/*track=*/false); }

void RedirectedConsole::PlaceCursor(int column, int row) {
  static_cast<void>(batches_.Place(column, row));
}

int RedirectedConsole::CursorRow() { return batches_.cursor().row(); }

Failure RedirectedConsole::Finish() { return batches_.Finish(); }

void RedirectedConsole::FinishPromptly() {
  // One second for all of it.
  batches_.HandOnWithin(std::chrono::steady_clock::now() + kPromptWait);
  static_cast<void>(batches_.Finish());
}

}  // namespace torvex
