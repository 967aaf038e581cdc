// The few services in which the two POSIX hosts differ: a POSIX system (platform/unix) and a
// web page's WASI runtime (platform/wasi) each define them in their services.cc. Everything
// else in platform/posix serves both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

/// On a POSIX system: SIGINT, SIGTERM and SIGHUP raise the break (platform/break.h),
/// interrupting a blocked host call; SIGALRM raises the console's deadline; SIGPIPE and
/// SIGXFSZ are ignored, so EPIPE and EFBIG come back as failed writes. A runtime without
/// signals has nothing to install.
void InstallSignalHandlers();

/// The free bytes of the file system that holds the host directory `root`; -1 when unknown.
std::int64_t HostFreeBytes(const std::string& root);

/// Waits until no other process holds the lock of the open file `fd`, then holds it.
void HoldHostLock(int fd);

/// The host directory with its links resolved; unchanged when it does not exist.
std::string CanonicalHostDirectory(std::string_view host_directory);

}  // namespace torvex
