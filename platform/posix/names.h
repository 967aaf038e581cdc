// POSIX only: where a DOS name lies on the host. The drive letter picks the host directory,
// and each component is matched against the directory's entries: exactly first, else with
// single-byte letters folded (the first match in byte order). An existing file keeps its host
// name; a name that matches nothing is where a new file would be created, spelled as
// ExpandPath spells it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/posix/drive_map.h"

namespace torvex {

struct HostName {
  Failure failure = kOk;  // 3 for an unmapped drive or a missing directory on the way
  bool exists = false;    // the last name matched an entry
  std::string host;       // the entry matched, or where a new last name would be created
};

/// The host name of a DOS name, expanded against the current drive and directory.
HostName ResolveHostName(const PosixDriveMap& drives, ByteView name);

/// Whether the host path names a directory (links followed).
bool IsHostDirectory(const std::string& path);

}  // namespace torvex
