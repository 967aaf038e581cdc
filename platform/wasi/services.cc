// The services in which a web page's WASI runtime differs from a POSIX system. The page
// gives the program one in-memory drive and states its size; one run at a time uses it.
#include "platform/posix/services.h"

#include <cstdlib>
#include <string>

namespace torvex {

void InstallSignalHandlers() {
  // The runtime delivers no signals: a run ends by itself.
}

std::int64_t HostFreeBytes(const std::string&) {
  // TORVEX_DRIVE_BYTES: the size the page states for its drive, in bytes.
  const char* stated = std::getenv("TORVEX_DRIVE_BYTES");
  if (stated == nullptr || *stated == '\0') return -1;
  char* end = nullptr;
  const long long bytes = std::strtoll(stated, &end, 10);
  return *end == '\0' && bytes >= 0 ? bytes : -1;
}

void HoldHostLock(int) {
  // Nothing to wait for: no other program shares the page's drive.
}

std::string CanonicalHostDirectory(std::string_view host_directory) {
  // The page's drive has no links: every directory is already canonical.
  return std::string(host_directory);
}

}  // namespace torvex
