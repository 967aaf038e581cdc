#include "platform/win32_file_system.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/break.h"
#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "platform/win32_errors.h"
#include "platform/win32_text.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

/// Files open at once; one more open fails with 4 (too many open files).
constexpr int kMaxOpenFiles = 16;
/// A disk file's bytes are gathered into host writes, and read from the host, this large; a
/// device is handed at most this much by one host write.
constexpr std::size_t kBatchBytes = 64 * 1024;
/// Every file may be opened again while it is open, read, written or deleted, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
/// LockFile's lock is one byte this far into the file, where no read or write ever reaches:
/// a Windows lock also keeps every other handle, the program's own ones included, from the
/// bytes it covers.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;
/// How often a LockFile that waits for another process asks again (and polls the break).
constexpr DWORD kLockRetryMilliseconds = 50;

bool is_letter(wchar_t unit) {
  return (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z');
}

DosDirectory current_directory() {
  DosDirectory current;
  wchar_t host[kMaxWide];
  const DWORD length = GetCurrentDirectoryW(kMaxWide, host);
  if (length >= 2 && length < kMaxWide && is_letter(host[0]) && host[1] == L':') {
    current.drive = UpperByte(static_cast<std::uint8_t>(host[0]));
    const Text below = Cp932FromWide(host + 2, length - 2);
    // The conversion cuts at 255 bytes, and a cut directory would be another one; a
    // character that code page 932 lacks comes back as "?", which names no file.
    current.path = below.length() < kMaxText
                       ? SubText(DosPathBelow(current.drive, below.chars()), 3, kMaxText)
                       : SubText(InvalidPath(current.drive), 3, kMaxText);
    return current;
  }
  // No DOS name leads to a share's directory (\\server\share\...), which has no drive
  // letter, nor to one too long to be read here. The current drive is then one that does not
  // exist and its directory one that no name can hold, so that every name without a drive
  // letter fails with 3 instead of meaning a file on some other drive.
  const DWORD drives = GetLogicalDrives();
  int missing = DriveNumber('Z');
  for (int number = DriveNumber('C'); number <= DriveNumber('Z'); ++number) {
    if ((drives & (DWORD{1} << (number - 1))) == 0) {
      missing = number;
      break;
    }
  }
  current.drive = DriveLetter(missing);
  current.path = SubText(InvalidPath(current.drive), 3, kMaxText);
  return current;
}

// The wide host name of a DOS name expanded against the current directory; 3 when it can
// name no file: over 79 bytes, a byte a FAT name cannot hold, a NUL (which would end the
// host's name early), bytes that are not code page 932, or a drive that does not exist (for
// which a host may answer "file not found").
int host_name(ByteView name, WideText* wide) {
  const PathText full = ExpandPath(name, current_directory());
  const ByteView path = full.view();
  if (!IsValidFullPath(path) || std::memchr(path.data(), 0, path.size()) != nullptr ||
      (GetLogicalDrives() & (DWORD{1} << (DriveNumber(path[0]) - 1))) == 0 ||
      !WideFromCp932(path, wide)) {
    return kPathNotFound;
  }
  return kOk;
}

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
int look_up(const WideText& name, Entry* entry) {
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
  int failure = kOk;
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

// A device takes every write at once; what it refuses is a failed write.
int write_to_device(HANDLE handle, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto ask = static_cast<DWORD>(std::min(bytes.size() - done, kBatchBytes));
    DWORD took = 0;
    if (WriteFile(handle, bytes.data() + done, ask, &took, nullptr) != 0) {
      if (took == 0) return kWriteFault;
      done += took;
      continue;
    }
    const DWORD error = GetLastError();
    if (!interrupted(error)) return FailureFromWin32(error, /*writing=*/true);
    PollBreak();
  }
  return kOk;
}

OVERLAPPED lock_range() {
  OVERLAPPED range{};
  range.Offset = static_cast<DWORD>(kLockOffset);
  range.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  return range;
}

}  // namespace

struct Win32FileSystem::OpenFile {
  bool in_use = false;
  bool standard = false;  // the standard input or output: stays open at Close
  bool device = false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::int64_t host_offset = 0;  // where the host's file position stands
  // The buffer holds either bytes gathered for writing (`written` of them already taken by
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
      const auto ask = static_cast<DWORD>(gathered - written);
      DWORD took = 0;
      int failure = kOk;
      if (WriteFile(handle, buffer.data() + written, ask, &took, nullptr) != 0) {
        written += took;
        host_offset += took;
        if (took == ask) continue;
        // A disk file that takes less than it is given is full.
        failure = kDiskFull;
      } else if (const DWORD error = GetLastError(); interrupted(error)) {
        if (poll_break) PollBreak();
        continue;
      } else {
        failure = FailureFromWin32(error, /*writing=*/true);
      }
      // The rest of the batch is lost with the failed write.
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
    if (!set_position(handle, position)) {
      return FailureFromWin32(GetLastError(), /*writing=*/false);
    }
    host_offset = position;
    return kOk;
  }
};

Win32FileSystem::Win32FileSystem() : files_(new OpenFile[kMaxOpenFiles]) {
  // A drive without its medium answers "not ready" (152) instead of asking the user in a
  // message box.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
}

Win32FileSystem::~Win32FileSystem() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    OpenFile& file = files_[i];
    if (!file.in_use) continue;
    file.WriteOut(/*poll_break=*/false);
    if (!file.standard) CloseHandle(file.handle);
  }
  delete[] files_;
  UnlockFile();
}

Win32FileSystem::OpenFile* Win32FileSystem::Slot(FileHandle file) {
  if (file < 0 || file >= kMaxOpenFiles || !files_[file].in_use) return nullptr;
  return &files_[file];
}

OpenResult Win32FileSystem::Open(ByteView name, OpenMode mode) {
  OpenResult result;
  int slot = 0;
  while (slot < kMaxOpenFiles && files_[slot].in_use) ++slot;
  if (slot == kMaxOpenFiles) {
    result.failure = kTooManyOpenFiles;
    return result;
  }

  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool standard = name.empty();
  if (standard) {
    handle = GetStdHandle(mode == OpenMode::kRead ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  } else {
    WideText wide;
    if (const int failure = host_name(name, &wide); failure != kOk) {
      result.failure = failure;
      return result;
    }
    Entry entry;
    if (look_up(wide, &entry) == kOk && entry.directory) {
      result.failure = kAccessDenied;
      return result;
    }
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
    handle = CreateFileW(wide.chars, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      result.failure = FailureFromWin32(GetLastError(), /*writing=*/mode != OpenMode::kRead);
      return result;
    }
  }

  // A standard handle that is missing altogether is a device whose writes fail.
  const bool device = GetFileType(handle) != FILE_TYPE_DISK;
  OpenFile& file = files_[slot];
  file.in_use = true;
  file.standard = standard;
  file.device = device;
  file.handle = handle;
  file.host_offset = 0;
  if (standard && !device) {
    LARGE_INTEGER at;
    const LARGE_INTEGER none{};
    file.host_offset = SetFilePointerEx(handle, none, &at, FILE_CURRENT) != 0 ? at.QuadPart : 0;
  }
  file.gathered = file.written = file.read_next = file.read_end = 0;
  result.handle = slot;
  result.device = device;
  return result;
}

int Win32FileSystem::ReadAhead(FileHandle handle, std::size_t consumed, ByteView* bytes) {
  PollBreak();
  *bytes = ByteView();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  file->read_next = std::min(file->read_next + consumed, file->read_end);
  if (file->read_next == file->read_end) {
    DWORD took = 0;
    while (ReadFile(file->handle, file->buffer.data(), kBatchBytes, &took, nullptr) == 0) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed it is at its end.
      if (error == ERROR_BROKEN_PIPE) {
        took = 0;
        break;
      }
      if (!interrupted(error)) return FailureFromWin32(error, /*writing=*/false);
      PollBreak();
    }
    // Ctrl-C ends a console read with no bytes, as the end of the input would: a break raised
    // by then ends the run before the end is taken for the input's.
    if (took == 0 && file->device) PollBreak();
    file->read_next = 0;
    file->read_end = took;
    file->host_offset += took;
  }
  *bytes = ByteView(file->buffer.data() + file->read_next, file->read_end - file->read_next);
  return kOk;
}

int Win32FileSystem::WriteRoom(FileHandle handle, std::size_t handed_on,
                               std::span<std::uint8_t>* room) {
  PollBreak();
  *room = std::span<std::uint8_t>();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  // The room lies in the buffer behind what is gathered; a device's room is the whole buffer.
  if (file->device) {
    handed_on = std::min(handed_on, kBatchBytes);
    if (const int failure = write_to_device(file->handle, ByteView(file->buffer.data(), handed_on));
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

int Win32FileSystem::Write(FileHandle handle, ByteView bytes) {
  PollBreak();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (file->device) return write_to_device(file->handle, bytes);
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

int Win32FileSystem::Size(FileHandle handle, std::int64_t* size) {
  *size = 0;
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  // A pipe or the console has no size to tell.
  if (file->device) return kOk;
  LARGE_INTEGER host_size;
  if (GetFileSizeEx(file->handle, &host_size) == 0) {
    return FailureFromWin32(GetLastError(), /*writing=*/false);
  }
  // Bytes still gathered lengthen the file as soon as they are written out. The position
  // alone does not: after a cut it may lie beyond the end.
  *size = host_size.QuadPart;
  if (file->gathered > 0) {
    *size = std::max<std::int64_t>(*size,
                                   file->host_offset + static_cast<std::int64_t>(file->gathered));
  }
  return kOk;
}

int Win32FileSystem::Seek(FileHandle handle, std::int64_t offset) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  file->read_next = file->read_end = 0;
  if (!set_position(file->handle, offset)) {
    return FailureFromWin32(GetLastError(), /*writing=*/false);
  }
  file->host_offset = offset;
  return kOk;
}

FileIdentity Win32FileSystem::Identity(FileHandle handle) {
  OpenFile* file = Slot(handle);
  if (file == nullptr || file->standard) return FileIdentity{};
  return identity_of(file->handle);
}

int Win32FileSystem::Truncate(FileHandle handle, std::int64_t size) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const int failure = file->WriteOut(/*poll_break=*/true); failure != kOk) return failure;
  if (const int failure = file->DropReadAhead(); failure != kOk) return failure;
  // The file ends where the host's position stands; the position then goes back to where
  // the next read or write belongs, as a cut on POSIX leaves it.
  int failure = kOk;
  if (!set_position(file->handle, size) || SetEndOfFile(file->handle) == 0) {
    failure = FailureFromWin32(GetLastError(), /*writing=*/true);
  }
  if (!set_position(file->handle, file->host_offset) && failure == kOk) {
    failure = FailureFromWin32(GetLastError(), /*writing=*/false);
  }
  return failure;
}

int Win32FileSystem::Close(FileHandle handle) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  int failure = file->WriteOut(/*poll_break=*/true);
  if (!file->standard && CloseHandle(file->handle) == 0 && failure == kOk) {
    failure = FailureFromWin32(GetLastError(), /*writing=*/true);
  }
  file->in_use = false;
  file->handle = INVALID_HANDLE_VALUE;
  return failure;
}

void Win32FileSystem::FlushHandedOn() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    if (files_[i].in_use) files_[i].WriteOut(/*poll_break=*/false);
  }
}

DosDirectory Win32FileSystem::CurrentDirectory() const { return current_directory(); }

EntryKind Win32FileSystem::Kind(ByteView name) {
  WideText wide;
  Entry entry;
  if (host_name(name, &wide) != kOk || look_up(wide, &entry) != kOk) return EntryKind::kMissing;
  return entry.directory ? EntryKind::kDirectory : EntryKind::kFile;
}

int Win32FileSystem::Rename(ByteView old_name, ByteView new_name) {
  WideText from;
  if (const int failure = host_name(old_name, &from); failure != kOk) return failure;
  Entry entry;
  if (const int failure = look_up(from, &entry); failure != kOk) return failure;
  const DosDirectory current = current_directory();
  if (ExpandPath(old_name, current)[1] != ExpandPath(new_name, current)[1]) {
    return kNotSameDevice;
  }
  WideText to;
  if (const int failure = host_name(new_name, &to); failure != kOk) return failure;
  // The new name must be free, another spelling of the file itself included: no rename ever
  // replaces a file, nor changes only the case of a name.
  if (const int failure = look_up(to, &entry); failure != kFileNotFound) {
    return failure == kOk ? kAccessDenied : failure;
  }
  if (MoveFileExW(from.chars, to.chars, 0) == 0) {
    return FailureFromWin32(GetLastError(), /*writing=*/true);
  }
  return kOk;
}

int Win32FileSystem::Delete(ByteView name) {
  WideText wide;
  if (const int failure = host_name(name, &wide); failure != kOk) return failure;
  Entry entry;
  if (const int failure = look_up(wide, &entry); failure != kOk) {
    return failure == kFileNotFound || failure == kPathNotFound ? failure : kAccessDenied;
  }
  if (entry.directory) return kAccessDenied;
  if (DeleteFileW(wide.chars) != 0) return kOk;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? kFileNotFound : kAccessDenied;
}

std::int64_t Win32FileSystem::DriveFreeBytes(int drive) {
  if (drive < 1 || drive > 26) return -1;
  const wchar_t root[] = {static_cast<wchar_t>(DriveLetter(drive)), L':', L'\\', L'\0'};
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExW(root, &available, nullptr, nullptr) == 0) return -1;
  constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::min<std::uint64_t>(available.QuadPart, kMost));
}

int Win32FileSystem::SizeOf(ByteView name, std::int64_t* size) {
  *size = 0;
  WideText wide;
  if (const int failure = host_name(name, &wide); failure != kOk) return failure;
  Entry entry;
  if (const int failure = look_up(wide, &entry); failure != kOk) return failure;
  if (entry.directory) return kAccessDenied;
  // A device has no size to tell.
  if (!entry.device) *size = entry.size;
  return kOk;
}

FileIdentity Win32FileSystem::IdentityOf(ByteView name) {
  WideText wide;
  if (host_name(name, &wide) != kOk) return FileIdentity{};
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
  if (host_name(name, &wide) != kOk) return;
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
