/*
 * Makes one write(2) and sorts its result into bytes taken, an interruption or a failure number.
 */
#include "platform/posix/console_write.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/errors.h"

namespace torvex {

ConsoleTransfer ConsoleTransferOf(ssize_t wrote, int error, bool terminal) {
  ConsoleTransfer transfer;
  if (wrote > 0) {
    transfer.took = static_cast<std::size_t>(wrote);
  } else if (wrote < 0 && error == EINTR) {
    transfer.interrupted = true;
  } else {
    // A write that returned 0 sets no errno, so `error` may be stale and is not consulted.
    transfer.failure = wrote < 0 ? FailureFromErrno(error, /*writing=*/true) : kWriteFault;
    // Off a terminal, EIO and ENXIO stay plain failures.
    transfer.gone = terminal && wrote < 0 && (error == EIO || error == ENXIO);
  }
  return transfer;
}

ConsoleTransfer WriteToConsole(int fd, ByteView bytes, bool terminal) {
  const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
  return ConsoleTransferOf(wrote, errno, terminal);
}

}  // namespace torvex
