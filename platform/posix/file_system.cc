/*
 * Carries out file operations by turning a DOS name into a host path with ResolveHostName, making
 * the system call and translating errno into a failure number. Opening a name yields a descriptor,
 * which travels as a HostFile through the base class and comes back to the DescriptorCalls methods
 * for raw reads, writes and seeks. Operations on names resolve them afresh at each call, so they
 * see the host directory as it is then. Besides the drive map, this class itself keeps only the
 * lock's descriptor, apart from the open files.
 */
#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/break.h"
#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "platform/file_batches.h"
#include "platform/posix/errors.h"
#include "platform/posix/names.h"
#include "platform/posix/services.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

// Tries again when a signal interrupts the open, polling between tries so that a break raised by
// that signal is acted on while the host call would otherwise block again.
int open_retrying(const char* path, int flags) {
  for (;;) {
    const int fd = open(path, flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    PollBreak();
  }
}

// Must directly follow the system call, since it reads errno. An interrupted call is reported and
// not repeated here, which leaves the retry to the caller; a count of 0 is passed on as no
// failure.
HostTransfer transferred(ssize_t took, bool writing) {
  HostTransfer transfer;
  if (took >= 0) {
    transfer.took = static_cast<std::size_t>(took);
  } else if (errno == EINTR) {
    transfer.interrupted = true;
  } else {
    transfer.failure = FailureFromErrno(errno, writing);
  }
  return transfer;
}

int descriptor_of(HostFile file) { return static_cast<int>(file); }

// Device and inode number together tell one file from another, so two names or hard links of the
// same file give equal identities.
FileIdentity identity_of(const struct stat& info) {
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The batches' raw calls on a descriptor.
class DescriptorCalls final : public HostFileCalls {
 public:
  HostTransfer Read(HostFile file, bool, std::span<std::uint8_t> into) const override {
    return transferred(read(descriptor_of(file), into.data(), into.size()), /*writing=*/false);
  }
  HostTransfer Write(HostFile file, bool, ByteView bytes) const override {
    return transferred(write(descriptor_of(file), bytes.data(), bytes.size()), /*writing=*/true);
  }
  Failure SetPosition(HostFile file, std::int64_t offset) const override {
    if (lseek(descriptor_of(file), offset, SEEK_SET) < 0) {
      return FailureFromErrno(errno, /*writing=*/false);
    }
    return kOk;
  }
  Failure Size(HostFile file, bool, std::int64_t* size) const override {
    struct stat info;
    if (fstat(descriptor_of(file), &info) != 0) return FailureFromErrno(errno, /*writing=*/false);
    *size = info.st_size;
    return kOk;
  }
  Failure Cut(HostFile file, std::int64_t size, std::int64_t) const override {
    if (ftruncate(descriptor_of(file), size) != 0) {
      // Cutting counts as writing, so a disk without room gives kDiskFull and an unlisted error
      // kWriteFault.
      return FailureFromErrno(errno, /*writing=*/true);
    }
    return kOk;
  }
  Failure Close(HostFile file) const override {
    // close() is not retried on EINTR: the descriptor is gone either way.
    if (close(descriptor_of(file)) != 0 && errno != EINTR) {
      return FailureFromErrno(errno, /*writing=*/true);
    }
    return kOk;
  }
};

constinit const DescriptorCalls kFileCalls{};

// A name already taken gives the same failure that Rename gives when its own check finds one.
Failure rename_failure(int error) {
  if (error == EEXIST || error == ENOTEMPTY) return kAccessDenied;
  if (error == EXDEV) return kNotSameDevice;
  return FailureFromErrno(error, /*writing=*/true);
}

// Renames without ever replacing an existing file: the kernel's no-replace rename where the
// file system has it, else a hard link (which fails on an existing name) and an unlink.
Failure rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  // These three errors mean that the kernel or file system lacks the no-replace rename; any other
  // is a real refusal, and trying another way would not change it.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return rename_failure(errno);
#endif
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return kOk;
    // The file now has both names. The new one is taken away again to restore the start, and errno
    // is saved first because that second unlink may overwrite it.
    const int error = errno;
    unlink(to.c_str());
    return rename_failure(error);
  }
  // A file system without hard links (FAT, a directory to rename): the new name was seen to
  // be free just before, so a plain rename is the best left.
  if (errno == EPERM || errno == ENOTSUP || errno == EMLINK) {
    if (rename(from.c_str(), to.c_str()) == 0) return kOk;
  }
  // errno comes from the link, or from the plain rename when that was tried; a name taken in the
  // meantime arrives here as EEXIST.
  return rename_failure(errno);
}

}  // namespace

const HostFileCalls& PosixFileCalls() { return kFileCalls; }

PosixFileSystem::PosixFileSystem(PosixDriveMap drives)
    : PosixFileSystem(std::move(drives), kFileCalls) {}

PosixFileSystem::PosixFileSystem(PosixDriveMap drives, const HostFileCalls& calls)
    : BatchedFileSystem(calls), drives_(std::move(drives)) {}

PosixFileSystem::~PosixFileSystem() {
  // Files are closed here because the overrides of this class can no longer be reached once the
  // base destructor runs.
  CloseAll();
  UnlockFile();
}

Failure PosixFileSystem::OpenNamed(ByteView name, OpenMode mode, HostFile* file) {
  const HostName resolved = ResolveHostName(drives_, name);
  if (resolved.failure != kOk) return resolved.failure;
  // Only kCreate may go on with a missing last name; a missing directory on the way has already
  // returned its failure above.
  if (!resolved.exists && mode != OpenMode::kCreate) return kFileNotFound;
  // The host would open a directory for reading without complaint, so it is refused before the
  // open.
  if (resolved.exists && IsHostDirectory(resolved.host)) return kAccessDenied;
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
  const int fd = open_retrying(resolved.host.c_str(), flags);
  if (fd < 0) return FailureFromErrno(errno, /*writing=*/mode != OpenMode::kRead);
  *file = fd;
  return kOk;
}

HostFile PosixFileSystem::StandardFile(bool input) { return input ? STDIN_FILENO : STDOUT_FILENO; }

bool PosixFileSystem::IsDevice(HostFile file) {
  struct stat info;
  // Pipes and terminals count as devices, and so does a descriptor that fstat cannot describe.
  return fstat(descriptor_of(file), &info) != 0 || !S_ISREG(info.st_mode);
}

std::int64_t PosixFileSystem::PositionOf(HostFile file) {
  const off_t at = lseek(descriptor_of(file), 0, SEEK_CUR);
  // A pipe or terminal cannot seek and so has no position; it is taken to start at 0.
  return at < 0 ? 0 : at;
}

FileIdentity PosixFileSystem::IdentityOfFile(HostFile file) {
  struct stat info;
  if (fstat(descriptor_of(file), &info) != 0) return FileIdentity{};
  return identity_of(info);
}

DosDirectory PosixFileSystem::CurrentDirectory() const { return drives_.current(); }

EntryKind PosixFileSystem::Kind(ByteView name) {
  const HostName resolved = ResolveHostName(drives_, name);
  if (resolved.failure != kOk || !resolved.exists) return EntryKind::kMissing;
  struct stat info;
  // stat follows links where the name lookup does not, so a link whose target is gone was found
  // above but is reported missing here.
  if (stat(resolved.host.c_str(), &info) != 0) return EntryKind::kMissing;
  return S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kFile;
}

Failure PosixFileSystem::Rename(ByteView old_name, ByteView new_name) {
  const HostName from = ResolveHostName(drives_, old_name);
  if (from.failure != kOk) return from.failure;
  if (!from.exists) return kFileNotFound;
  const PathText old_full = ExpandPath(old_name, drives_.current());
  const PathText new_full = ExpandPath(new_name, drives_.current());
  // Element 1 is the drive letter. Two letters count as different devices even when their
  // directories share one host file system.
  if (old_full[1] != new_full[1]) return kNotSameDevice;
  // The new name must be free, a case-folded match included: no rename ever replaces a file.
  const HostName to = ResolveHostName(drives_, new_name);
  if (to.failure != kOk) return to.failure;
  // The folded match also refuses a change of case alone: renaming "a.txt" to "A.TXT" finds
  // "a.txt" itself as the taken name.
  if (to.exists) return kAccessDenied;
  return rename_no_replace(from.host, to.host);
}

Failure PosixFileSystem::Delete(ByteView name) {
  const HostName resolved = ResolveHostName(drives_, name);
  if (resolved.failure != kOk) return resolved.failure;
  if (!resolved.exists) return kFileNotFound;
  if (IsHostDirectory(resolved.host)) return kAccessDenied;
  if (unlink(resolved.host.c_str()) == 0) return kOk;
  // Apart from a file that vanished after the lookup, whatever stops the unlink is reported as
  // denied access.
  return errno == ENOENT ? kFileNotFound : kAccessDenied;
}

std::int64_t PosixFileSystem::DriveFreeBytes(int drive) {
  if (drive < 1 || drive > kDriveCount) return -1;
  const std::string& root = drives_.RootOf(DriveLetter(drive));
  if (root.empty()) return -1;
  return HostFreeBytes(root);
}

Failure PosixFileSystem::SizeOf(ByteView name, std::int64_t* size) {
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
  // The order matters: stat runs only on a resolved, existing name, and info is used only after
  // stat has filled it.
  if (resolved.failure != kOk || !resolved.exists || stat(resolved.host.c_str(), &info) != 0) {
    return FileIdentity{};
  }
  return identity_of(info);
}

void PosixFileSystem::LockFile(ByteView name) {
  // One lock is held at a time, so the earlier one goes first, even if the new name then turns out
  // to be missing. Failing to open the file leaves no lock and is not reported.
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
  // Marks the lock as gone, so that a second call, such as the destructor's, does not close a
  // descriptor number that may since belong to another file.
  lock_fd_ = -1;
}

}  // namespace torvex
