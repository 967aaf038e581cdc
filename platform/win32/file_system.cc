#include "platform/win32/file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/break.h"
#include "platform/dos_path.h"
#include "platform/file_batches.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/errors.h"
#include "platform/win32/names.h"
#include "platform/win32/text.h"

namespace torvex {
namespace {

/// Every file may be opened again while it is open, read, written or deleted, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
/// LockFile's lock is one byte this far into the file, where no read or write ever reaches:
/// a Windows lock also keeps every other handle, the program's own ones included, from the
/// bytes it covers.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;
/// How often a LockFile that waits for another process asks again (and polls the break).
constexpr DWORD kLockRetryMilliseconds = 50;

/// What a name leads to, told without reading it.
struct Entry {
  bool directory = false;
  bool device = false;  // a DOS device such as NUL or AUX
  std::int64_t size = 0;
};

std::int64_t size_of(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
}

// What `name` leads to: 0, or 2 or 3 when nothing is there, or the failure of the query.
Failure look_up(const WideText& name, Entry* entry) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (GetFileAttributesExW(name.chars, GetFileExInfoStandard, &info) != 0) {
    entry->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry->size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
    return kOk;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return FailureFromWin32(error, /*writing=*/false);
  }
  // A DOS device has no attributes on some hosts: opened for no access at all, it shows what
  // it is without being read.
  const HANDLE handle = CreateFileW(name.chars, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailureFromWin32(error, /*writing=*/false);
  BY_HANDLE_FILE_INFORMATION file;
  Failure failure = kOk;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    entry->device = true;
  } else if (GetFileInformationByHandle(handle, &file) != 0) {
    entry->directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry->size = size_of(file.nFileSizeHigh, file.nFileSizeLow);
  } else {
    failure = FailureFromWin32(error, /*writing=*/false);
  }
  CloseHandle(handle);
  return failure;
}

bool set_position(HANDLE handle, std::int64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != 0;
}

FileIdentity identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return FileIdentity{};
  return {true, info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// A read or write that is cancelled (by another thread, or a console read by Ctrl-C on some
// versions of Windows) ends with ERROR_OPERATION_ABORTED: like an interrupted call on POSIX,
// it is tried again once the break has been polled.
bool interrupted(DWORD error) { return error == ERROR_OPERATION_ABORTED; }

HANDLE handle_of(HostFile file) { return reinterpret_cast<HANDLE>(file); }

OVERLAPPED lock_range() {
  OVERLAPPED range{};
  range.Offset = static_cast<DWORD>(kLockOffset);
  range.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  return range;
}

// The batches' raw calls on a handle.
class Win32FileCalls final : public HostFileCalls {
 public:
  HostTransfer Read(HostFile file, bool device, std::span<std::uint8_t> into) const override {
    HostTransfer got;
    DWORD took = 0;
    if (ReadFile(handle_of(file), into.data(), static_cast<DWORD>(into.size()), &took, nullptr) ==
        0) {
      const DWORD error = GetLastError();
      if (interrupted(error)) {
        got.interrupted = true;
        return got;
      }
      // A pipe whose writer has closed it is at its end.
      if (error != ERROR_BROKEN_PIPE) {
        got.failure = FailureFromWin32(error, /*writing=*/false);
        return got;
      }
      took = 0;
    }
    // Ctrl-C ends a console read with no bytes, as the end of the input would: a break raised
    // by then ends the run before the end is taken for the input's.
    if (took == 0 && device) PollBreak();
    got.took = took;
    return got;
  }

  // A device is handed at most a batch by one host write.
  HostTransfer Write(HostFile file, bool device, ByteView bytes) const override {
    HostTransfer wrote;
    const auto ask = static_cast<DWORD>(std::min(bytes.size(), kBatchBytes));
    DWORD took = 0;
    if (WriteFile(handle_of(file), bytes.data(), ask, &took, nullptr) != 0) {
      wrote.took = took;
      // A disk file that takes less than it is given is full.
      if (!device && took < ask) wrote.failure = kDiskFull;
    } else if (const DWORD error = GetLastError(); interrupted(error)) {
      wrote.interrupted = true;
    } else {
      wrote.failure = FailureFromWin32(error, /*writing=*/true);
    }
    return wrote;
  }

  Failure SetPosition(HostFile file, std::int64_t offset) const override {
    if (!set_position(handle_of(file), offset)) {
      return FailureFromWin32(GetLastError(), /*writing=*/false);
    }
    return kOk;
  }

  Failure Size(HostFile file, bool device, std::int64_t* size) const override {
    // A pipe or the console has no size to tell.
    if (device) {
      *size = 0;
      return kOk;
    }
    LARGE_INTEGER host_size;
    if (GetFileSizeEx(handle_of(file), &host_size) == 0) {
      return FailureFromWin32(GetLastError(), /*writing=*/false);
    }
    *size = host_size.QuadPart;
    return kOk;
  }

  Failure Cut(HostFile file, std::int64_t size, std::int64_t position) const override {
    // The file ends where the host's position stands; the position then goes back to where
    // the next read or write belongs, as a cut on POSIX leaves it.
    const HANDLE handle = handle_of(file);
    Failure failure = kOk;
    if (!set_position(handle, size) || SetEndOfFile(handle) == 0) {
      failure = FailureFromWin32(GetLastError(), /*writing=*/true);
    }
    if (!set_position(handle, position) && failure == kOk) {
      failure = FailureFromWin32(GetLastError(), /*writing=*/false);
    }
    return failure;
  }

  Failure Close(HostFile file) const override {
    if (CloseHandle(handle_of(file)) == 0) {
      return FailureFromWin32(GetLastError(), /*writing=*/true);
    }
    return kOk;
  }

  // The position alone does not lengthen a file: after a cut it may lie beyond the end.
};

constinit const Win32FileCalls kFileCalls{};

}  // namespace

Win32FileSystem::Win32FileSystem() : BatchedFileSystem(kFileCalls) {
  // A drive without its medium answers "not ready" (152) instead of asking the user in a
  // message box.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
}

Win32FileSystem::~Win32FileSystem() {
  CloseAll();
  UnlockFile();
}

Failure Win32FileSystem::OpenNamed(ByteView name, OpenMode mode, HostFile* file) {
  WideText wide;
  if (const Failure failure = ResolveHostName(drives_, name, &wide); failure != kOk) return failure;
  Entry entry;
  if (look_up(wide, &entry) == kOk && entry.directory) return kAccessDenied;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kRead:
      break;
    case OpenMode::kCreate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::kUpdate:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
  }
  const HANDLE handle = CreateFileW(wide.chars, access, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return FailureFromWin32(GetLastError(), /*writing=*/mode != OpenMode::kRead);
  }
  *file = reinterpret_cast<HostFile>(handle);
  return kOk;
}

HostFile Win32FileSystem::StandardFile(bool input) {
  return reinterpret_cast<HostFile>(GetStdHandle(input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE));
}

// A standard handle that is missing altogether is a device whose writes fail.
bool Win32FileSystem::IsDevice(HostFile file) {
  return GetFileType(handle_of(file)) != FILE_TYPE_DISK;
}

std::int64_t Win32FileSystem::PositionOf(HostFile file) {
  LARGE_INTEGER at;
  const LARGE_INTEGER none{};
  return SetFilePointerEx(handle_of(file), none, &at, FILE_CURRENT) != 0 ? at.QuadPart : 0;
}

FileIdentity Win32FileSystem::IdentityOfFile(HostFile file) { return identity_of(handle_of(file)); }

DosDirectory Win32FileSystem::CurrentDirectory() const { return drives_.Current(); }

EntryKind Win32FileSystem::Kind(ByteView name) {
  WideText wide;
  Entry entry;
  if (ResolveHostName(drives_, name, &wide) != kOk || look_up(wide, &entry) != kOk) {
    return EntryKind::kMissing;
  }
  return entry.directory ? EntryKind::kDirectory : EntryKind::kFile;
}

Failure Win32FileSystem::Rename(ByteView old_name, ByteView new_name) {
  WideText from;
  if (const Failure failure = ResolveHostName(drives_, old_name, &from); failure != kOk)
    return failure;
  Entry entry;
  if (const Failure failure = look_up(from, &entry); failure != kOk) return failure;
  const DosDirectory current = drives_.Current();
  if (ExpandPath(old_name, current)[1] != ExpandPath(new_name, current)[1]) {
    return kNotSameDevice;
  }
  WideText to;
  if (const Failure failure = ResolveHostName(drives_, new_name, &to); failure != kOk)
    return failure;
  // The new name must be free, another spelling of the file itself included: no rename ever
  // replaces a file, nor changes only the case of a name.
  if (const Failure failure = look_up(to, &entry); failure != kFileNotFound) {
    return failure == kOk ? kAccessDenied : failure;
  }
  if (MoveFileExW(from.chars, to.chars, 0) == 0) {
    return FailureFromWin32(GetLastError(), /*writing=*/true);
  }
  return kOk;
}

Failure Win32FileSystem::Delete(ByteView name) {
  WideText wide;
  if (const Failure failure = ResolveHostName(drives_, name, &wide); failure != kOk) return failure;
  Entry entry;
  if (const Failure failure = look_up(wide, &entry); failure != kOk) {
    return failure == kFileNotFound || failure == kPathNotFound ? failure : kAccessDenied;
  }
  if (entry.directory) return kAccessDenied;
  if (DeleteFileW(wide.chars) != 0) return kOk;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? kFileNotFound : kAccessDenied;
}

std::int64_t Win32FileSystem::DriveFreeBytes(int drive) {
  WideText root;
  if (!DriveRootName(drives_, drive, &root)) return -1;
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExW(root.chars, &available, nullptr, nullptr) == 0) return -1;
  constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::min<std::uint64_t>(available.QuadPart, kMost));
}

Failure Win32FileSystem::SizeOf(ByteView name, std::int64_t* size) {
  *size = 0;
  WideText wide;
  if (const Failure failure = ResolveHostName(drives_, name, &wide); failure != kOk) return failure;
  Entry entry;
  if (const Failure failure = look_up(wide, &entry); failure != kOk) return failure;
  if (entry.directory) return kAccessDenied;
  // A device has no size to tell.
  if (!entry.device) *size = entry.size;
  return kOk;
}

FileIdentity Win32FileSystem::IdentityOf(ByteView name) {
  WideText wide;
  if (ResolveHostName(drives_, name, &wide) != kOk) return FileIdentity{};
  // Opened for no access at all, which a directory allows too, only to ask who it is.
  const HANDLE handle = CreateFileW(wide.chars, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity{};
  const FileIdentity identity = identity_of(handle);
  CloseHandle(handle);
  return identity;
}

void Win32FileSystem::LockFile(ByteView name) {
  UnlockFile();
  WideText wide;
  if (ResolveHostName(drives_, name, &wide) != kOk) return;
  const HANDLE handle = CreateFileW(wide.chars, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  // A lock that waits would not return for a break: the lock is asked for without waiting,
  // and asked again while another process holds it.
  constexpr DWORD kAsk = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  OVERLAPPED range = lock_range();
  while (LockFileEx(handle, kAsk, 0, 1, 0, &range) == 0) {
    if (GetLastError() != ERROR_LOCK_VIOLATION) {
      CloseHandle(handle);
      return;
    }
    PollBreak();
    Sleep(kLockRetryMilliseconds);
  }
  lock_handle_ = handle;
}

void Win32FileSystem::UnlockFile() {
  if (lock_handle_ == nullptr) return;
  OVERLAPPED range = lock_range();
  UnlockFileEx(lock_handle_, 0, 1, 0, &range);
  CloseHandle(lock_handle_);  // closing the handle would release its lock too
  lock_handle_ = nullptr;
}

}  // namespace torvex
