/*
 * Open finds a free handle, gets a host file from the derived host, by name or as a standard
 * stream, and files both in the table `files_`. Every later call takes that handle straight to the
 * table, which does the batching. Identity alone turns the handle back into a host file and asks
 * the host about it.
 */
#include "platform/batched_file_system.h"

namespace torvex {

BatchedFileSystem::BatchedFileSystem(const HostFileCalls& calls) : files_(calls) {}

OpenResult BatchedFileSystem::Open(ByteView name, OpenMode mode) {
  OpenResult result;
  // Looked for before the host opens anything, so a full table returns with no host file left
  // open.
  const FileHandle slot = files_.FreeHandle();
  if (slot == kNoHandle) {
    result.failure = kTooManyOpenFiles;
    return result;
  }
  HostFile file = -1;
  const bool standard = name.empty();
  if (standard) {
    // Any mode but kRead gets the standard output, kUpdate included.
    file = StandardFile(/*input=*/mode == OpenMode::kRead);
  } else if (const Failure failure = OpenNamed(name, mode, &file); failure != kOk) {
    result.failure = failure;
    return result;
  }
  const bool device = IsDevice(file);
  // A standard output redirected to a disk file may stand anywhere in it; a named file is
  // opened at its start.
  const std::int64_t host_offset = standard && !device ? PositionOf(file) : 0;
  // Comes after the last step that can fail, so the failure returns above have no table entry to
  // undo.
  files_.Take(slot, file, standard, device, host_offset);
  result.handle = slot;
  result.device = device;
  return result;
}

Failure BatchedFileSystem::ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) {
  return files_.ReadAhead(file, consumed, bytes);
}

Failure BatchedFileSystem::FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                                         ByteView* bytes) {
  return files_.FillReadAhead(file, consumed, wanted, bytes);
}

Failure BatchedFileSystem::Write(FileHandle file, ByteView bytes) {
  return files_.Write(file, bytes);
}

Failure BatchedFileSystem::WriteRoom(FileHandle file, std::size_t handed_on,
                                     std::span<std::uint8_t>* room, const std::size_t* committed) {
  return files_.WriteRoom(file, handed_on, room, committed);
}

Failure BatchedFileSystem::Size(FileHandle file, std::int64_t* size) {
  return files_.Size(file, size);
}

Failure BatchedFileSystem::Seek(FileHandle file, std::int64_t offset) {
  return files_.Seek(file, offset);
}

Failure BatchedFileSystem::Truncate(FileHandle file, std::int64_t size) {
  return files_.Truncate(file, size);
}

Failure BatchedFileSystem::Close(FileHandle file) { return files_.Close(file); }

void BatchedFileSystem::FlushHandedOn() { files_.FlushHandedOn(); }

FileIdentity BatchedFileSystem::Identity(FileHandle handle) {
  HostFile file;
  // `file` starts without a value and is read only once NamedHostFile has returned true; otherwise
  // the answer is a default FileIdentity.
  if (!files_.NamedHostFile(handle, &file)) return FileIdentity{};
  return IdentityOfFile(file);
}

}  // namespace torvex
