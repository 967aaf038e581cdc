/*
 * Turns a drive setting into one host directory per letter and finds which of them holds a given
 * host path by comparing text prefixes. That works only on paths spelled alike, so Build rewrites
 * the roots through canonical_directory before its first lookup, and DosPathOf does the same with
 * its argument. DriveHolding makes the choice for both: Build takes the current drive from it,
 * DosPathOf the letter and remainder of a DOS path. DosSearchPath passes its entries through
 * DosPathOf one by one.
 */
#include "platform/posix/drive_map.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/services.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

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
  // A relative path of nothing but single dots and slashes, such as "./", ends up here as "."; an
  // empty path stays empty, and "/" already holds its slash.
  if (clean.empty() && !path.empty()) clean.push_back('.');
  return clean;
}

std::string canonical_directory(std::string_view directory, Canonicalizer canonical) {
  std::string clean = clean_host_path(directory);
  return canonical != nullptr ? clean_host_path(canonical(clean)) : clean;
}

}  // namespace

PosixDriveMap PosixDriveMap::Build(const char* drives, std::string_view host_cwd,
                                   Canonicalizer canonical) {
  PosixDriveMap map;
  map.canonical_ = canonical;
  const std::string_view entries = drives != nullptr ? drives : "";
  map.drives_.MapDrives(entries);
  for (int number = 1; number <= kDriveCount; ++number) {
    const std::uint8_t letter = DriveLetter(number);
    const std::string& root = map.drives_.RootOf(letter);
    if (!root.empty()) map.drives_.Map(letter, canonical_directory(root, canonical));
  }

  const std::string cwd = clean_host_path(host_cwd);
  if (entries.empty()) map.drives_.Map('C', cwd);

  std::string_view below;
  // below is a view into cwd, which therefore has to live until SetCurrent returns.
  if (const std::uint8_t letter = map.DriveHolding(cwd, &below); letter != 0) {
    map.drives_.SetCurrent(letter, below);
    return map;
  }
  // No drive holds the current directory: it becomes a drive of its own.
  const std::uint8_t letter = map.drives_.FreeLetter();
  map.drives_.Map(letter, cwd);
  map.drives_.SetCurrent(letter, "");
  return map;
}

std::uint8_t PosixDriveMap::DriveHolding(std::string_view host_directory,
                                         std::string_view* below) const {
  std::uint8_t found = 0;
  std::size_t found_length = 0;
  for (int number = 1; number <= kDriveCount; ++number) {
    const std::uint8_t letter = DriveLetter(number);
    const std::string& root = drives_.RootOf(letter);
    if (root.empty() || !host_directory.starts_with(root)) continue;
    std::size_t end = root.size();
    if (root != "/") {
      // The prefix must end at a component: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
      if (host_directory.size() > end && host_directory[end] != '/') continue;
    } else {
      // The root directory is itself the slash that gets skipped, so the cut starts at 0: "/home"
      // leaves "home", as "/mnt/a/x" under "/mnt/a" leaves "x".
      end = 0;
    }
    // Letters are tried in rising order and an equal length does not replace the find, which
    // leaves a tie to the lowest letter.
    if (found != 0 && root.size() <= found_length) continue;
    found = letter;
    found_length = root.size();
    *below = end < host_directory.size() ? host_directory.substr(end + 1) : std::string_view();
  }
  return found;
}

PathText PosixDriveMap::DosPathOf(std::string_view host_directory) const {
  const std::string directory = canonical_directory(host_directory, canonical_);
  std::string_view below;
  const std::uint8_t letter = DriveHolding(directory, &below);
  if (letter == 0) return PathText();
  return DosPathBelow(letter, below);
}

PathText PosixDriveMap::DosSearchPath(std::string_view host_path) const {
  PathText joined;
  std::size_t at = 0;
  // After the last entry, at is one past the size, which ends the loop: "/a:/b" is cut at 0 and 3
  // and stops at 6.
  while (at <= host_path.size()) {
    std::size_t end = host_path.find(':', at);
    if (end == std::string_view::npos) end = host_path.size();
    const std::string_view entry = host_path.substr(at, end - at);
    at = end + 1;
    if (!entry.empty()) AppendSearchDirectory(joined, DosPathOf(entry));
  }
  return joined;
}

PosixDriveMap HostDriveMap() {
  std::array<char, PATH_MAX> cwd{};
  const char* here = getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : ".";
  return PosixDriveMap::Build(std::getenv("TORVEX_DRIVES"), CanonicalHostDirectory(here),
                              &CanonicalHostDirectory);
}

}  // namespace torvex
