// The DOS drives the program sees, each a host directory, and the current drive and
// directory. OS-independent: a host that maps its directories as drives (platform/posix)
// fills the table and asks it; host directories are kept as the host spells them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

/// Drive letters A: to Z:.
inline constexpr int kDriveCount = 26;

class DriveMap {
 public:
  /// Maps the drives of a drive list: entries "L=directory" separated by ";", the letter in
  /// either case, the directory as written; a later entry for a letter replaces an earlier
  /// one, and anything else is no drive.
  void MapDrives(std::string_view entries);

  /// Maps drive letter `drive` (either case) to `root`.
  void Map(std::uint8_t drive, std::string root);

  /// The host directory of drive letter `drive` (either case), empty when it is not mapped.
  const std::string& RootOf(std::uint8_t drive) const;

  /// The lowest letter from C: on that is not mapped (A: and B: only when all the others are
  /// taken; C: when every letter is).
  std::uint8_t FreeLetter() const;

  /// The current drive and directory.
  const DosDirectory& current() const { return current_; }
  /// Makes `drive` current, with the directory `below` its root (names separated by "/" or
  /// "\", spelled as ExpandPath spells them).
  void SetCurrent(std::uint8_t drive, std::string_view below);

 private:
  std::array<std::string, kDriveCount> roots_;
  DosDirectory current_;
};

/// The full DOS path of the directory `below` the root of drive `drive` ("/" or "\" between
/// names), its names upper-cased as ExpandPath does; InvalidPath when it is longer than a
/// path can be.
PathText DosPathBelow(std::uint8_t drive, std::string_view below);

/// Appends a DOS directory to a DOS PATH, ";" between entries; an empty one adds nothing.
/// A directory that would make the list longer than a path text holds is left out.
void AppendSearchDirectory(PathText& path, const PathText& directory);

}  // namespace torvex
