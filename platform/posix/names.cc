#include "platform/posix/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/break.h"
#include "platform/dos_path.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_system.h"
#include "platform/posix/services.h"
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

int rename_failure(int error) {
  if (error == EEXIST || error == ENOTEMPTY) return kAccessDenied;
  if (error == EXDEV) return kNotSameDevice;
  return FailureFromErrno(error, /*writing=*/true);
}

// Renames without ever replacing an existing file: the kernel's no-replace rename where the
// file system has it, else a hard link (which fails on an existing name) and an unlink.
int rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return rename_failure(errno);
#endif
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return kOk;
    const int error = errno;
    unlink(to.c_str());
    return rename_failure(error);
  }
  // A file system without hard links (FAT, a directory to rename): the new name was seen to
  // be free just before, so a plain rename is the best left.
  if (errno == EPERM || errno == ENOTSUP || errno == EMLINK) {
    if (rename(from.c_str(), to.c_str()) == 0) return kOk;
  }
  return rename_failure(errno);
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

DosDirectory PosixFileSystem::CurrentDirectory() const { return drives_.current(); }

EntryKind PosixFileSystem::Kind(ByteView name) {
  const HostName resolved = ResolveHostName(drives_, name);
  if (resolved.failure != kOk || !resolved.exists) return EntryKind::kMissing;
  struct stat info;
  if (stat(resolved.host.c_str(), &info) != 0) return EntryKind::kMissing;
  return S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kFile;
}

int PosixFileSystem::Rename(ByteView old_name, ByteView new_name) {
  const HostName from = ResolveHostName(drives_, old_name);
  if (from.failure != kOk) return from.failure;
  if (!from.exists) return kFileNotFound;
  const PathText old_full = ExpandPath(old_name, drives_.current());
  const PathText new_full = ExpandPath(new_name, drives_.current());
  if (old_full[1] != new_full[1]) return kNotSameDevice;
  // The new name must be free, a case-folded match included: no rename ever replaces a file.
  const HostName to = ResolveHostName(drives_, new_name);
  if (to.failure != kOk) return to.failure;
  if (to.exists) return kAccessDenied;
  return rename_no_replace(from.host, to.host);
}

int PosixFileSystem::Delete(ByteView name) {
  const HostName resolved = ResolveHostName(drives_, name);
  if (resolved.failure != kOk) return resolved.failure;
  if (!resolved.exists) return kFileNotFound;
  if (IsHostDirectory(resolved.host)) return kAccessDenied;
  if (unlink(resolved.host.c_str()) == 0) return kOk;
  return errno == ENOENT ? kFileNotFound : kAccessDenied;
}

std::int64_t PosixFileSystem::DriveFreeBytes(int drive) {
  if (drive < 1 || drive > 26) return -1;
  const std::string& root = drives_.RootOf(DriveLetter(drive));
  if (root.empty()) return -1;
  return HostFreeBytes(root);
}

int PosixFileSystem::SizeOf(ByteView name, std::int64_t* size) {
  *size = 0;
  const HostName resolved = ResolveHostName(drives_, name);
  if (resolved.failure != kOk) return resolved.failure;
  if (!resolved.exists) return kFileNotFound;
  struct stat info;
  if (stat(resolved.host.c_str(), &info) != 0) return FailureFromErrno(errno, /*writing=*/false);
  if (S_ISDIR(info.st_mode)) return kAccessDenied;
  // What would refuse an open for reading refuses the question too.
  if (access(resolved.host.c_str(), R_OK) != 0) return FailureFromErrno(errno, /*writing=*/false);
  // A named pipe or a device has no size to tell, and is never opened to find one.
  if (S_ISREG(info.st_mode)) *size = info.st_size;
  return kOk;
}

FileIdentity PosixFileSystem::IdentityOf(ByteView name) {
  const HostName resolved = ResolveHostName(drives_, name);
  struct stat info;
  if (resolved.failure != kOk || !resolved.exists || stat(resolved.host.c_str(), &info) != 0) {
    return FileIdentity{};
  }
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void PosixFileSystem::LockFile(ByteView name) {
  UnlockFile();
  const HostName resolved = ResolveHostName(drives_, name);
  if (resolved.failure != kOk || !resolved.exists) return;
  // Not blocking on a named pipe that has no writer; the lock itself may wait.
  lock_fd_ = open(resolved.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (lock_fd_ < 0) return;
  HoldHostLock(lock_fd_);
}

void PosixFileSystem::UnlockFile() {
  if (lock_fd_ < 0) return;
  close(lock_fd_);  // closing the descriptor releases its lock
  lock_fd_ = -1;
}

}  // namespace torvex
