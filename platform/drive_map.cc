#include "platform/drive_map.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos_path.h"

namespace torvex {
namespace {

constexpr int kDriveCount = 26;

int drive_index(std::uint8_t letter) {
  const std::uint8_t upper = UpperByte(letter);
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// Repeated "/", "." components and a closing "/" dropped, so that two spellings of one
// directory compare equal; ".." is left to the canonicalizer, which knows the links.
std::string clean_host_path(std::string_view path) {
  std::string clean;
  if (!path.empty() && path[0] == '/') clean.push_back('/');
  std::size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && path[at] == '/') ++at;
    std::size_t end = at;
    while (end < path.size() && path[end] != '/') ++end;
    const std::string_view component = path.substr(at, end - at);
    at = end;
    if (component.empty() || component == ".") continue;
    if (!clean.empty() && clean.back() != '/') clean += '/';
    clean += component;
  }
  if (clean.empty() && !path.empty()) clean.push_back('.');
  return clean;
}

// The DOS full path of `rest` (a host path below a drive's directory, "/"-separated) on
// drive `letter`, its names upper-cased as ExpandPath does.
PathText dos_full_path(std::uint8_t letter, std::string_view rest) {
  Text spelled;
  spelled.Append(letter);
  spelled.Append(Text::AsBytes(":/"));
  spelled.Append(Text::AsBytes(rest));
  return ExpandPath(spelled.view(), DosDirectory{});
}

}  // namespace

DriveMap DriveMap::Build(const char* drives, std::string_view host_cwd,
                         Canonicalizer canonical) {
  DriveMap map;
  map.canonical_ = canonical;
  const auto canonical_directory = [&](std::string_view directory) {
    std::string clean = clean_host_path(directory);
    return canonical != nullptr ? clean_host_path(canonical(clean)) : clean;
  };

  const std::string_view entries = drives != nullptr ? drives : "";
  std::size_t at = 0;
  while (at < entries.size()) {
    std::size_t end = entries.find(';', at);
    if (end == std::string_view::npos) end = entries.size();
    const std::string_view entry = entries.substr(at, end - at);
    at = end + 1;
    // "L=directory"; anything else is no drive. A later entry for a letter replaces one before.
    if (entry.size() < 3 || entry[1] != '=') continue;
    const int index = drive_index(static_cast<std::uint8_t>(entry[0]));
    if (index < 0) continue;
    map.roots_[index] = canonical_directory(entry.substr(2));
  }

  const std::string cwd = clean_host_path(host_cwd);
  if (entries.empty()) map.roots_['C' - 'A'] = cwd;

  std::string_view rest;
  if (const std::uint8_t letter = map.DriveHolding(cwd, &rest); letter != 0) {
    map.current_.drive = letter;
    map.current_.path = SubText(dos_full_path(letter, rest), 3, kMaxPath);
    return map;
  }
  // No drive holds the current directory: it becomes a drive of its own, the first letter
  // from C: on that is free (A: and B: only when all the others are taken).
  int free = -1;
  for (int i = 2; i < kDriveCount + 2 && free < 0; ++i) {
    if (map.roots_[i % kDriveCount].empty()) free = i % kDriveCount;
  }
  if (free < 0) free = 'C' - 'A';
  map.roots_[free] = cwd;
  map.current_.drive = static_cast<std::uint8_t>('A' + free);
  map.current_.path = "\\";
  return map;
}

const std::string& DriveMap::RootOf(std::uint8_t drive) const {
  static const std::string kUnmapped;
  const int index = drive_index(drive);
  return index < 0 ? kUnmapped : roots_[index];
}

std::uint8_t DriveMap::DriveHolding(std::string_view host_directory,
                                    std::string_view* rest) const {
  std::uint8_t found = 0;
  std::size_t found_length = 0;
  for (int i = 0; i < kDriveCount; ++i) {
    const std::string& root = roots_[i];
    if (root.empty() || !host_directory.starts_with(root)) continue;
    std::size_t below = root.size();
    if (root != "/") {
      if (host_directory.size() > below && host_directory[below] != '/') continue;
    } else {
      below = 0;
    }
    if (found != 0 && root.size() <= found_length) continue;
    found = static_cast<std::uint8_t>('A' + i);
    found_length = root.size();
    *rest = below < host_directory.size() ? host_directory.substr(below + 1)
                                          : std::string_view();
  }
  return found;
}

Text DriveMap::DosPathOf(std::string_view host_directory) const {
  std::string directory = clean_host_path(host_directory);
  if (canonical_ != nullptr) directory = clean_host_path(canonical_(directory));
  std::string_view rest;
  const std::uint8_t letter = DriveHolding(directory, &rest);
  if (letter == 0) return Text();
  return Text(dos_full_path(letter, rest));
}

Text DriveMap::DosSearchPath(std::string_view host_path) const {
  Text joined;
  std::size_t at = 0;
  while (at <= host_path.size()) {
    std::size_t end = host_path.find(':', at);
    if (end == std::string_view::npos) end = host_path.size();
    const std::string_view entry = host_path.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    const Text dos = DosPathOf(entry);
    if (dos.empty()) continue;
    if (!joined.empty()) joined.Append(static_cast<std::uint8_t>(';'));
    joined.Append(dos);
  }
  return joined;
}

}  // namespace torvex
