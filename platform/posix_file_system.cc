#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/break.h"
#include "platform/dos_path.h"
#include "platform/posix_errno.h"

namespace torvex {
namespace {

/// Files open at once; one more open fails with 4 (too many open files).
constexpr int kMaxOpenFiles = 16;
/// A disk file's bytes are gathered into host writes, and read from the host, this large.
constexpr std::size_t kBatchBytes = 64 * 1024;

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

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int open_retrying(const char* path, int flags) {
  for (;;) {
    const int fd = open(path, flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    PollBreak();
  }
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

struct PosixFileSystem::OpenFile {
  bool in_use = false;
  bool standard = false;  // the standard input or output: stays open at Close
  bool device = false;
  int fd = -1;
  std::int64_t host_offset = 0;  // where the host descriptor stands
  // The buffer holds either bytes gathered for writing (written_ of them already taken by
  // the host) or bytes read ahead, never both.
  std::size_t gathered = 0;
  std::size_t written = 0;
  std::size_t read_next = 0;
  std::size_t read_end = 0;
  std::array<std::uint8_t, kBatchBytes> buffer;

  // Writes out what is gathered. The counters move with every host write, so a break that
  // ends the process inside this loop finds them right when it writes out once more.
  int WriteOut(bool poll_break) {
    while (written < gathered) {
      const ssize_t took = write(fd, buffer.data() + written, gathered - written);
      if (took > 0) {
        written += static_cast<std::size_t>(took);
        host_offset += took;
        continue;
      }
      if (took < 0 && errno == EINTR) {
        if (poll_break) PollBreak();
        continue;
      }
      // A disk that takes nothing more is full; the rest of the batch is lost with it.
      const int failure = took == 0 ? kDiskFull : FailureFromErrno(errno, /*writing=*/true);
      gathered = written = 0;
      return failure;
    }
    gathered = written = 0;
    return kOk;
  }

  // Gives up the bytes read ahead, putting the host back where the reader stands.
  int DropReadAhead() {
    if (read_next == read_end) return kOk;
    const std::int64_t position = host_offset - static_cast<std::int64_t>(read_end - read_next);
    read_next = read_end = 0;
    if (lseek(fd, position, SEEK_SET) < 0) return FailureFromErrno(errno, /*writing=*/false);
    host_offset = position;
    return kOk;
  }
};

struct PosixFileSystem::Resolved {
  int failure = kOk;     // 3 for an unmapped drive or a directory on the way that is missing
  bool exists = false;   // the last name matched an entry
  std::string host;      // the entry matched, or where a new last name would be created
};

PosixFileSystem::PosixFileSystem(DriveMap drives)
    : drives_(std::move(drives)), files_(new OpenFile[kMaxOpenFiles]) {}

PosixFileSystem::~PosixFileSystem() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    OpenFile& file = files_[i];
    if (!file.in_use) continue;
    file.WriteOut(/*poll_break=*/false);
    if (!file.standard) close(file.fd);
  }
  delete[] files_;
}

PosixFileSystem::OpenFile* PosixFileSystem::Slot(FileHandle file) {
  if (file < 0 || file >= kMaxOpenFiles || !files_[file].in_use) return nullptr;
  return &files_[file];
}

PosixFileSystem::Resolved PosixFileSystem::Resolve(ByteView name) const {
  Resolved resolved;
  const PathText full = ExpandPath(name, drives_.current());
  resolved.host = drives_.RootOf(full[1]);
  if (resolved.host.empty()) {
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
    } else if (!last && !is_directory(resolved.host)) {
      resolved.exists = false;
      resolved.failure = kPathNotFound;
    }
  }
  return resolved;
}

OpenResult PosixFileSystem::Open(ByteView name, OpenMode mode) {
  OpenResult result;
  int slot = 0;
  while (slot < kMaxOpenFiles && files_[slot].in_use) ++slot;
  if (slot == kMaxOpenFiles) {
    result.failure = kTooManyOpenFiles;
    return result;
  }

  int fd = -1;
  const bool standard = name.empty();
  if (standard) {
    fd = mode == OpenMode::kRead ? STDIN_FILENO : STDOUT_FILENO;
  } else {
    const Resolved resolved = Resolve(name);
    if (resolved.failure != kOk) {
      result.failure = resolved.failure;
      return result;
    }
    if (!resolved.exists && mode != OpenMode::kCreate) {
      result.failure = kFileNotFound;
      return result;
    }
    if (resolved.exists && is_directory(resolved.host)) {
      result.failure = kAccessDenied;
      return result;
    }
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kCreate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
      case OpenMode::kUpdate:
        flags |= O_RDWR;
        break;
    }
    fd = open_retrying(resolved.host.c_str(), flags);
    if (fd < 0) {
      result.failure = FailureFromErrno(errno, /*writing=*/mode != OpenMode::kRead);
      return result;
    }
  }

  struct stat info;
  const bool device = fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  OpenFile& file = files_[slot];
  file.in_use = true;
  file.standard = standard;
  file.device = device;
  file.fd = fd;
  file.host_offset = 0;
  if (standard && !device) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    file.host_offset = at < 0 ? 0 : at;
  }
  file.gathered = file.written = file.read_next = file.read_end = 0;
  result.handle = slot;
  result.device = device;
  return result;
}

int PosixFileSystem::Read(FileHandle handle, std::uint8_t* into, int capacity, int* got) {
  PollBreak();
  *got = 0;
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  if (file->read_next == file->read_end) {
    ssize_t took;
    while ((took = read(file->fd, file->buffer.data(), kBatchBytes)) < 0 && errno == EINTR) {
      PollBreak();
    }
    if (took < 0) return FailureFromErrno(errno, /*writing=*/false);
    file->read_next = 0;
    file->read_end = static_cast<std::size_t>(took);
    file->host_offset += took;
  }
  const std::size_t available = file->read_end - file->read_next;
  const std::size_t take =
      capacity <= 0 ? 0 : std::min(available, static_cast<std::size_t>(capacity));
  std::memcpy(into, file->buffer.data() + file->read_next, take);
  file->read_next += take;
  *got = static_cast<int>(take);
  return kOk;
}

int PosixFileSystem::Write(FileHandle handle, ByteView bytes) {
  PollBreak();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (file->device) {
    // A device takes every write at once; what it refuses is a failed write.
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t took = write(file->fd, bytes.data() + done, bytes.size() - done);
      if (took > 0) {
        done += static_cast<std::size_t>(took);
      } else if (took < 0 && errno == EINTR) {
        PollBreak();
      } else {
        return took == 0 ? kWriteFault : FailureFromErrno(errno, /*writing=*/true);
      }
    }
    return kOk;
  }
  if (const int failure = file->DropReadAhead(); failure != kOk) return failure;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t take = std::min(kBatchBytes - file->gathered, bytes.size() - done);
    std::memcpy(file->buffer.data() + file->gathered, bytes.data() + done, take);
    file->gathered += take;
    done += take;
    if (file->gathered == kBatchBytes) {
      if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
    }
  }
  return kOk;
}

int PosixFileSystem::Size(FileHandle handle, std::int64_t* size) {
  *size = 0;
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  struct stat info;
  if (fstat(file->fd, &info) != 0) return FailureFromErrno(errno, /*writing=*/false);
  *size = info.st_size;
  // Bytes still gathered lengthen the file as soon as they are written out.
  if (!file->device) {
    *size = std::max<std::int64_t>(*size,
                                   file->host_offset + static_cast<std::int64_t>(file->gathered));
  }
  return kOk;
}

int PosixFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  file->read_next = file->read_end = 0;
  if (lseek(file->fd, offset, SEEK_SET) < 0) return FailureFromErrno(errno, /*writing=*/false);
  file->host_offset = offset;
  return kOk;
}

int PosixFileSystem::Truncate(FileHandle handle, std::int64_t size) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  if (const int failure = file->DropReadAhead(); failure != kOk) return failure;
  if (ftruncate(file->fd, size) != 0) return FailureFromErrno(errno, /*writing=*/true);
  return kOk;
}

int PosixFileSystem::Close(FileHandle handle) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  int failure = file->WriteOut(/*poll_break=*/true);
  // close() is not retried on EINTR: the descriptor is gone either way.
  if (!file->standard && close(file->fd) != 0 && failure == kOk && errno != EINTR) {
    failure = FailureFromErrno(errno, /*writing=*/true);
  }
  file->in_use = false;
  file->fd = -1;
  return failure;
}

void PosixFileSystem::FlushHandedOn() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    if (files_[i].in_use) files_[i].WriteOut(/*poll_break=*/false);
  }
}

DosDirectory PosixFileSystem::CurrentDirectory() const { return drives_.current(); }

EntryKind PosixFileSystem::Kind(ByteView name) {
  const Resolved resolved = Resolve(name);
  if (resolved.failure != kOk || !resolved.exists) return EntryKind::kMissing;
  struct stat info;
  if (stat(resolved.host.c_str(), &info) != 0) return EntryKind::kMissing;
  return S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kFile;
}

int PosixFileSystem::Rename(ByteView old_name, ByteView new_name) {
  const Resolved from = Resolve(old_name);
  if (from.failure != kOk) return from.failure;
  if (!from.exists) return kFileNotFound;
  const PathText old_full = ExpandPath(old_name, drives_.current());
  const PathText new_full = ExpandPath(new_name, drives_.current());
  if (old_full[1] != new_full[1]) return kNotSameDevice;
  // The new name must be free, a case-folded match included: no rename ever replaces a file.
  const Resolved to = Resolve(new_name);
  if (to.failure != kOk) return to.failure;
  if (to.exists) return kAccessDenied;
  return rename_no_replace(from.host, to.host);
}

int PosixFileSystem::Delete(ByteView name) {
  const Resolved resolved = Resolve(name);
  if (resolved.failure != kOk) return resolved.failure;
  if (!resolved.exists) return kFileNotFound;
  if (is_directory(resolved.host)) return kAccessDenied;
  if (unlink(resolved.host.c_str()) == 0) return kOk;
  return errno == ENOENT ? kFileNotFound : kAccessDenied;
}

std::int64_t PosixFileSystem::DriveFreeBytes(int drive) {
  if (drive < 1 || drive > 26) return -1;
  const std::string& root = drives_.RootOf(static_cast<std::uint8_t>('A' + drive - 1));
  if (root.empty()) return -1;
  struct statvfs info;
  if (statvfs(root.c_str(), &info) != 0) return -1;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const auto blocks = static_cast<std::uint64_t>(info.f_bavail);
  const auto block_size = static_cast<std::uint64_t>(info.f_frsize);
  if (block_size != 0 && blocks > static_cast<std::uint64_t>(kMost) / block_size) return kMost;
  return static_cast<std::int64_t>(blocks * block_size);
}

bool PosixFileSystem::IsSameFile(ByteView a, ByteView b) {
  const std::string first = Resolve(a).host;
  const std::string second = Resolve(b).host;
  if (first.empty() || second.empty()) return false;
  struct stat first_info, second_info;
  if (stat(first.c_str(), &first_info) != 0 || stat(second.c_str(), &second_info) != 0) return false;
  return first == second ||
         (first_info.st_dev == second_info.st_dev && first_info.st_ino == second_info.st_ino);
}

std::string PosixFileSystem::HostPathOf(ByteView name) const { return Resolve(name).host; }

std::string CanonicalHostDirectory(std::string_view host_directory) {
  const std::string directory(host_directory);
  char* canonical = realpath(directory.c_str(), nullptr);
  if (canonical == nullptr) return directory;
  std::string result(canonical);
  std::free(canonical);
  return result;
}

DriveMap HostDriveMap() {
  std::array<char, PATH_MAX> cwd{};
  const char* here = getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : ".";
  return DriveMap::Build(std::getenv("TORVEX_DRIVES"), CanonicalHostDirectory(here),
                         &CanonicalHostDirectory);
}

}  // namespace torvex
