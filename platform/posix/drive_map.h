// POSIX only: the drive map of a run, built from TORVEX_DRIVES and the host's current
// directory, and DOS paths for host directories (the DOS PATH among them).
#pragma once

#include <string>
#include <string_view>

#include "platform/drive_map.h"
#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

/// A host directory with its links resolved; unchanged when it does not exist.
using Canonicalizer = std::string (*)(std::string_view host_directory);

class PosixDriveMap {
 public:
  /// `drives` is TORVEX_DRIVES ("A=/mnt/floppy;C=/home/me/pc98", letters case-free, "~" not
  /// expanded; null or empty: C: is `host_cwd`). `host_cwd` is the host's canonical current
  /// directory. Host directories (the drives' and later the PATH's) go through `canonical`
  /// when one is given, so that containment is exact; repeated and closing "/" are dropped.
  /// The current drive is the one whose directory holds `host_cwd` (longest match, then
  /// lowest letter), else the lowest free letter from C: mapped to it.
  static PosixDriveMap Build(const char* drives, std::string_view host_cwd,
                             Canonicalizer canonical = nullptr);

  const DriveMap& drives() const { return drives_; }
  /// The host directory of drive letter `drive` (either case), empty when it is not mapped.
  const std::string& RootOf(std::uint8_t drive) const { return drives_.RootOf(drive); }
  const DosDirectory& current() const { return drives_.current(); }

  /// The DOS path of a host directory that lies inside a mapped drive; empty when none does.
  PathText DosPathOf(std::string_view host_directory) const;

  /// The host PATH (":"-separated) as DOS directories joined with ";", leaving out those
  /// outside every mapped drive.
  PathText DosSearchPath(std::string_view host_path) const;

 private:
  /// The mapped drive whose directory holds `host_directory` (longest match, then lowest
  /// letter), 0 when none does; *below gets the part below the drive's directory.
  std::uint8_t DriveHolding(std::string_view host_directory, std::string_view* below) const;

  DriveMap drives_;
  Canonicalizer canonical_ = nullptr;
};

/// The drives of this process: TORVEX_DRIVES and the host's current directory, made
/// canonical.
PosixDriveMap HostDriveMap();

}  // namespace torvex
