// The services in which a POSIX system differs from a web page's WASI runtime: signals, free
// space, file locks and canonical directories.
#include "platform/posix/services.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/break.h"

namespace torvex {
namespace {

void on_break_signal(int) { RaiseBreak(); }

void on_alarm_signal(int) { RaiseDeadline(); }

}  // namespace

void InstallSignalHandlers() {
  // Without SA_RESTART, a blocked read or write returns EINTR, and the file and console
  // operations poll the break before they try again.
  struct sigaction on_break {};
  on_break.sa_handler = on_break_signal;
  sigemptyset(&on_break.sa_mask);
  on_break.sa_flags = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &on_break, nullptr);
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  // The console's deadline for text that waits for a terminal.
  struct sigaction on_alarm {};
  on_alarm.sa_handler = on_alarm_signal;
  sigemptyset(&on_alarm.sa_mask);
  on_alarm.sa_flags = 0;
  if (sigaction(SIGALRM, &on_alarm, nullptr) == 0) EnableDeadlines();
  sigaction(SIGXFSZ, &ignore, nullptr);
}

std::int64_t HostFreeBytes(const std::string& root) {
  struct statvfs info;
  if (statvfs(root.c_str(), &info) != 0) return -1;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const auto blocks = static_cast<std::uint64_t>(info.f_bavail);
  const auto block_size = static_cast<std::uint64_t>(info.f_frsize);
  if (block_size != 0 && blocks > static_cast<std::uint64_t>(kMost) / block_size) return kMost;
  return static_cast<std::int64_t>(blocks * block_size);
}

void HoldHostLock(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) PollBreak();
}

std::string CanonicalHostDirectory(std::string_view host_directory) {
  const std::string directory(host_directory);
  char* canonical = realpath(directory.c_str(), nullptr);
  if (canonical == nullptr) return directory;
  std::string result(canonical);
  std::free(canonical);
  return result;
}

}  // namespace torvex
