// PLACEHOLDER: being written. Every call fails.
#include "platform/win32_file_system.h"

namespace torvex {

struct Win32FileSystem::OpenFile {};

Win32FileSystem::Win32FileSystem() : files_(nullptr) {}
Win32FileSystem::~Win32FileSystem() = default;
Win32FileSystem::OpenFile* Win32FileSystem::Slot(FileHandle) { return nullptr; }
OpenResult Win32FileSystem::Open(ByteView, OpenMode) { return {kPathNotFound, kNoHandle, false}; }
int Win32FileSystem::ReadAhead(FileHandle, std::size_t, ByteView*) { return kReadFault; }
int Win32FileSystem::Write(FileHandle, ByteView) { return kWriteFault; }
int Win32FileSystem::WriteRoom(FileHandle, std::size_t, std::span<std::uint8_t>*) { return kWriteFault; }
int Win32FileSystem::Size(FileHandle, std::int64_t*) { return kReadFault; }
int Win32FileSystem::Seek(FileHandle, std::int64_t) { return kReadFault; }
int Win32FileSystem::Truncate(FileHandle, std::int64_t) { return kWriteFault; }
int Win32FileSystem::Close(FileHandle) { return kOk; }
void Win32FileSystem::FlushHandedOn() {}
DosDirectory Win32FileSystem::CurrentDirectory() const { return {}; }
EntryKind Win32FileSystem::Kind(ByteView) { return EntryKind::kMissing; }
int Win32FileSystem::Rename(ByteView, ByteView) { return kAccessDenied; }
int Win32FileSystem::Delete(ByteView) { return kFileNotFound; }
int Win32FileSystem::SizeOf(ByteView, std::int64_t*) { return kFileNotFound; }
FileIdentity Win32FileSystem::IdentityOf(ByteView) { return {}; }
FileIdentity Win32FileSystem::Identity(FileHandle) { return {}; }
void Win32FileSystem::LockFile(ByteView) {}
void Win32FileSystem::UnlockFile() {}
std::int64_t Win32FileSystem::DriveFreeBytes(int) { return -1; }

}  // namespace torvex
