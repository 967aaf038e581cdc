#include "platform/posix/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

constexpr std::uint8_t kBackslash = 0x5C;

std::string join_host(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string_view as_chars(ByteView bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A host name matches a DOS name when they are equal with single-byte letters folded; both
// bytes of a double-byte character must be equal as they are.
bool same_name_folded(std::string_view host, ByteView dos) {
  if (host.size() != dos.size()) return false;
  for (std::size_t i = 0; i < dos.size(); ++i) {
    const auto h = static_cast<std::uint8_t>(host[i]);
    if (IsLeadByte(dos[i])) {
      if (h != dos[i]) return false;
      if (++i < dos.size() && static_cast<std::uint8_t>(host[i]) != dos[i]) return false;
    } else if (UpperByte(h) != UpperByte(dos[i])) {
      return false;
    }
  }
  return true;
}

// The entry of `directory` that the DOS name `name` means: the name itself when it exists,
// else the first entry in byte order that matches it folded; empty when none does.
std::string match_entry(const std::string& directory, ByteView name) {
  struct stat info;
  if (lstat(join_host(directory, as_chars(name)).c_str(), &info) == 0) {
    return std::string(as_chars(name));
  }
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return std::string();
  std::string best;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view host(entry->d_name);
    if (host == "." || host == "..") continue;
    if (!same_name_folded(host, name)) continue;
    if (best.empty() || host < std::string_view(best)) best = host;
  }
  closedir(listing);
  return best;
}

}  // namespace

bool IsHostDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

HostName ResolveHostName(const PosixDriveMap& drives, ByteView name) {
  HostName resolved;
  const PathText full = ExpandPath(name, drives.current());
  resolved.host = drives.RootOf(full[1]);
  if (resolved.host.empty() || !IsValidFullPath(full.view())) {
    resolved.failure = kPathNotFound;
    return resolved;
  }
  resolved.exists = true;
  // The components behind "X:\", split at each "\" that is not a second byte.
  const ByteView path = full.view();
  std::size_t start = 3;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && path[end] != kBackslash) end += IsLeadByte(path[end]) ? 2 : 1;
    if (end > path.size()) end = path.size();
    const ByteView component = path.subspan(start, end - start);
    const bool last = end >= path.size();
    start = end + 1;

    if (!resolved.exists || std::memchr(component.data(), 0, component.size()) != nullptr) {
      // Below a missing directory, or a name the host cannot hold: spelled as it is.
      resolved.exists = false;
      resolved.failure = kPathNotFound;
      resolved.host = join_host(resolved.host, as_chars(component));
      continue;
    }
    const std::string entry = match_entry(resolved.host, component);
    resolved.host = join_host(resolved.host, entry.empty() ? as_chars(component) : entry);
    if (entry.empty()) {
      resolved.exists = false;
      if (!last) resolved.failure = kPathNotFound;
    } else if (!last && !IsHostDirectory(resolved.host)) {
      resolved.exists = false;
      resolved.failure = kPathNotFound;
    }
  }
  return resolved;
}

}  // namespace torvex
