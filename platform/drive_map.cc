/*
 * Keeps a table of host directories indexed by drive letter, beside the current DOS drive and
 * directory. Letters of either case pass through one index lookup, and an empty string marks an
 * unmapped drive, which the search for a free letter relies on. Setting the current directory
 * never consults the table, so the drive need not be mapped first.
 */
#include "platform/drive_map.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_path.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

// The index of a drive letter in the table, -1 for a byte that is no letter.
int drive_index(std::uint8_t letter) {
  const int number = DriveNumber(UpperByte(letter));
  return number >= 1 && number <= kDriveCount ? number - 1 : -1;
}

}  // namespace

void DriveMap::MapDrives(std::string_view entries) {
  std::size_t at = 0;
  while (at < entries.size()) {
    std::size_t end = entries.find(';', at);
    if (end == std::string_view::npos) end = entries.size();
    const std::string_view entry = entries.substr(at, end - at);
    at = end + 1;
    // "C=" is too short to count, so an empty directory never unmaps a letter mapped earlier.
    if (entry.size() < 3 || entry[1] != '=' || drive_index(entry[0]) < 0) continue;
    Map(static_cast<std::uint8_t>(entry[0]), std::string(entry.substr(2)));
  }
}

void DriveMap::Map(std::uint8_t drive, std::string root) {
  const int index = drive_index(drive);
  if (index >= 0) roots_[index] = std::move(root);
}

const std::string& DriveMap::RootOf(std::uint8_t drive) const {
  // Static, so that the reference returned for a byte that is no letter outlives the call.
  static const std::string kUnmapped;
  const int index = drive_index(drive);
  return index < 0 ? kUnmapped : roots_[index];
}

std::uint8_t DriveMap::FreeLetter() const {
  for (int number = 3; number < kDriveCount + 3; ++number) {
    // Numbers 3 to 26 stay as they are (C: to Z:); 27 and 28 wrap to 1 and 2, so A: and B: come
    // last.
    const std::uint8_t letter = DriveLetter((number - 1) % kDriveCount + 1);
    if (RootOf(letter).empty()) return letter;
  }
  return 'C';
}

void DriveMap::SetCurrent(std::uint8_t drive, std::string_view below) {
  current_.drive = UpperByte(drive);
  current_.path = RestOf(DosPathBelow(drive, below), 3);
}

PathText DosPathBelow(std::uint8_t drive, std::string_view below) {
  // The 3 bytes are the drive letter, ":" and "\" put in front. The length is tested before "..",
  // so a text that would shrink to fit is refused too.
  if (below.size() > static_cast<std::size_t>(kMaxPath) - 3) return InvalidPath(drive);
  PathText spelled;
  spelled.Append(drive);
  spelled.Append(PathText::AsBytes(":\\"));
  spelled.Append(PathText::AsBytes(below));
  // The text names its drive and starts at the root, so the empty current directory adds nothing.
  return ExpandPath(spelled.view(), DosDirectory{});
}

void AppendSearchDirectory(PathText& path, const PathText& directory) {
  if (directory.empty()) return;
  // A directory that does not fit whole is left out: a piece of one would be another.
  const int separator = path.empty() ? 0 : 1;
  if (path.length() + separator + directory.length() > kMaxPath) return;
  if (separator != 0) path.Append(static_cast<std::uint8_t>(';'));
  path.Append(directory);
}

}  // namespace torvex
