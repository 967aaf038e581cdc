// The DOS drives the program sees, each mapped to a host directory. OS-independent data; the
// POSIX file system builds it from TORVEX_DRIVES and the host's current directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

class DriveMap {
 public:
  /// A host directory with its links resolved; unchanged when it does not exist.
  using Canonicalizer = std::string (*)(std::string_view host_directory);

  /// `drives` is TORVEX_DRIVES ("A=/mnt/floppy;C=/home/me/pc98", letters case-free, "~" not
  /// expanded; null or empty: C: is `host_cwd`). `host_cwd` is the host's canonical current
  /// directory. Host directories (the drives' and later the PATH's) go through `canonical`
  /// when one is given, so that containment is exact; repeated and closing "/" are dropped.
  static DriveMap Build(const char* drives, std::string_view host_cwd,
                        Canonicalizer canonical = nullptr);

  /// The host directory of drive letter `drive` ("A" to "Z"), empty when it is not mapped.
  const std::string& RootOf(std::uint8_t drive) const;

  /// The current drive and directory: the mapped drive whose directory holds the host's
  /// current directory (longest match), else the lowest free letter from C: mapped to it.
  const DosDirectory& current() const { return current_; }

  /// The DOS path of a host directory that lies inside a mapped drive; empty when none does.
  Text DosPathOf(std::string_view host_directory) const;

  /// The host PATH (":"-separated) as DOS directories joined with ";", leaving out those
  /// outside every mapped drive.
  Text DosSearchPath(std::string_view host_path) const;

 private:
  /// The mapped drive whose directory holds `host_directory` (longest match, then lowest
  /// letter), 0 when none does; *rest gets the part below the drive's directory.
  std::uint8_t DriveHolding(std::string_view host_directory, std::string_view* rest) const;

  std::array<std::string, 26> roots_;
  DosDirectory current_;
  Canonicalizer canonical_ = nullptr;
};

}  // namespace torvex
