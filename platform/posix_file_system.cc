#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/break.h"
#include "platform/posix_errno.h"
#include "platform/posix_names.h"

namespace torvex {
namespace {

/// Files open at once; one more open fails with 4 (too many open files).
constexpr int kMaxOpenFiles = 16;
/// A disk file's bytes are gathered into host writes, and read from the host, this large.
constexpr std::size_t kBatchBytes = 64 * 1024;

int open_retrying(const char* path, int flags) {
  for (;;) {
    const int fd = open(path, flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    PollBreak();
  }
}

// A device takes every write at once; what it refuses is a failed write.
int write_to_device(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t took = write(fd, bytes.data() + done, bytes.size() - done);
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

PosixFileSystem::PosixFileSystem(PosixDriveMap drives)
    : drives_(std::move(drives)), files_(new OpenFile[kMaxOpenFiles]) {}

PosixFileSystem::~PosixFileSystem() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    OpenFile& file = files_[i];
    if (!file.in_use) continue;
    file.WriteOut(/*poll_break=*/false);
    if (!file.standard) close(file.fd);
  }
  delete[] files_;
  UnlockFile();
}

PosixFileSystem::OpenFile* PosixFileSystem::Slot(FileHandle file) {
  if (file < 0 || file >= kMaxOpenFiles || !files_[file].in_use) return nullptr;
  return &files_[file];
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

int PosixFileSystem::ReadAhead(FileHandle handle, std::size_t consumed, ByteView* bytes) {
  PollBreak();
  *bytes = ByteView();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  file->read_next = std::min(file->read_next + consumed, file->read_end);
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
  *bytes = ByteView(file->buffer.data() + file->read_next, file->read_end - file->read_next);
  return kOk;
}

int PosixFileSystem::WriteRoom(FileHandle handle, std::size_t handed_on,
                               std::span<std::uint8_t>* room) {
  PollBreak();
  *room = std::span<std::uint8_t>();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  // The room lies in the buffer behind what is gathered; a device's room is the whole buffer.
  if (file->device) {
    handed_on = std::min(handed_on, kBatchBytes);
    if (const int failure = write_to_device(file->fd, ByteView(file->buffer.data(), handed_on));
        failure != kOk) {
      return failure;
    }
    *room = std::span<std::uint8_t>(file->buffer.data(), kBatchBytes);
    return kOk;
  }
  if (const int failure = file->DropReadAhead(); failure != kOk) return failure;
  file->gathered = std::min(file->gathered + handed_on, kBatchBytes);
  if (kBatchBytes - file->gathered < kMinRoom) {
    if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  }
  *room =
      std::span<std::uint8_t>(file->buffer.data() + file->gathered, kBatchBytes - file->gathered);
  return kOk;
}

int PosixFileSystem::Write(FileHandle handle, ByteView bytes) {
  PollBreak();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (file->device) return write_to_device(file->fd, bytes);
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

FileIdentity PosixFileSystem::Identity(FileHandle handle) {
  OpenFile* file = Slot(handle);
  struct stat info;
  if (file == nullptr || file->standard || fstat(file->fd, &info) != 0) return FileIdentity{};
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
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

}  // namespace torvex
