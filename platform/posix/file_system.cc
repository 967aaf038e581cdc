#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/break.h"
#include "platform/file_batches.h"
#include "platform/posix/errors.h"
#include "platform/posix/names.h"

namespace torvex {
namespace {

int open_retrying(const char* path, int flags) {
  for (;;) {
    const int fd = open(path, flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    PollBreak();
  }
}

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

// The batches' raw calls on a descriptor.
class PosixFileCalls final : public HostFileCalls {
 public:
  HostTransfer Read(HostFile file, bool, std::span<std::uint8_t> into) const override {
    return transferred(read(static_cast<int>(file), into.data(), into.size()), /*writing=*/false);
  }
  HostTransfer Write(HostFile file, bool, ByteView bytes) const override {
    return transferred(write(static_cast<int>(file), bytes.data(), bytes.size()),
                       /*writing=*/true);
  }
  int SetPosition(HostFile file, std::int64_t offset) const override {
    if (lseek(static_cast<int>(file), offset, SEEK_SET) < 0) {
      return FailureFromErrno(errno, /*writing=*/false);
    }
    return kOk;
  }
  int Size(HostFile file, bool, std::int64_t* size) const override {
    struct stat info;
    if (fstat(static_cast<int>(file), &info) != 0)
      return FailureFromErrno(errno, /*writing=*/false);
    *size = info.st_size;
    return kOk;
  }
  int Cut(HostFile file, std::int64_t size, std::int64_t) const override {
    if (ftruncate(static_cast<int>(file), size) != 0) {
      return FailureFromErrno(errno, /*writing=*/true);
    }
    return kOk;
  }
  int Close(HostFile file) const override {
    // close() is not retried on EINTR: the descriptor is gone either way.
    if (close(static_cast<int>(file)) != 0 && errno != EINTR) {
      return FailureFromErrno(errno, /*writing=*/true);
    }
    return kOk;
  }
};

constinit const PosixFileCalls kFileCalls{};

}  // namespace

PosixFileSystem::PosixFileSystem(PosixDriveMap drives)
    : drives_(std::move(drives)), files_(kFileCalls) {}

PosixFileSystem::~PosixFileSystem() {
  files_.CloseAll();
  UnlockFile();
}

OpenResult PosixFileSystem::Open(ByteView name, OpenMode mode) {
  OpenResult result;
  const FileHandle slot = files_.FreeHandle();
  if (slot == kNoHandle) {
    result.failure = kTooManyOpenFiles;
    return result;
  }

  int fd = -1;
  const bool standard = name.empty();
  if (standard) {
    fd = mode == OpenMode::kRead ? STDIN_FILENO : STDOUT_FILENO;
  } else {
    const HostName resolved = ResolveHostName(drives_, name);
    if (resolved.failure != kOk) {
      result.failure = resolved.failure;
      return result;
    }
    if (!resolved.exists && mode != OpenMode::kCreate) {
      result.failure = kFileNotFound;
      return result;
    }
    if (resolved.exists && IsHostDirectory(resolved.host)) {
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
  std::int64_t host_offset = 0;
  if (standard && !device) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    host_offset = at < 0 ? 0 : at;
  }
  files_.Take(slot, fd, standard, device, host_offset);
  result.handle = slot;
  result.device = device;
  return result;
}

int PosixFileSystem::ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) {
  return files_.ReadAhead(file, consumed, bytes);
}

int PosixFileSystem::FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                                   ByteView* bytes) {
  return files_.FillReadAhead(file, consumed, wanted, bytes);
}

int PosixFileSystem::WriteRoom(FileHandle file, std::size_t handed_on,
                               std::span<std::uint8_t>* room) {
  return files_.WriteRoom(file, handed_on, room);
}

int PosixFileSystem::Write(FileHandle file, ByteView bytes) { return files_.Write(file, bytes); }

int PosixFileSystem::Size(FileHandle file, std::int64_t* size) { return files_.Size(file, size); }

int PosixFileSystem::Seek(FileHandle file, std::int64_t offset) {
  return files_.Seek(file, offset);
}

FileIdentity PosixFileSystem::Identity(FileHandle handle) {
  HostFile file;
  struct stat info;
  if (!files_.NamedHostFile(handle, &file) || fstat(static_cast<int>(file), &info) != 0) {
    return FileIdentity{};
  }
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

int PosixFileSystem::Truncate(FileHandle file, std::int64_t size) {
  return files_.Truncate(file, size);
}

int PosixFileSystem::Close(FileHandle file) { return files_.Close(file); }

void PosixFileSystem::FlushHandedOn() { files_.FlushHandedOn(); }

}  // namespace torvex
