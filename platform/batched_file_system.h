// The part of a file system that every host shares, OS-independent: the FileSystem calls on
// open files, over the table of open files and their batches (file_batches.h), and Open's
// steps around the host's own open. A host derives from it and gives its raw calls on open
// files (HostFileCalls), its open of a named file and of the standard input and output, and
// its operations on names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file_batches.h"
#include "platform/host.h"

namespace torvex {

class BatchedFileSystem : public FileSystem {
 public:
  BatchedFileSystem(const BatchedFileSystem&) = delete;
  BatchedFileSystem& operator=(const BatchedFileSystem&) = delete;

  /// A free handle first (4 when none is left), then the host's open; the empty name is the
  /// standard input (kRead) or output, whose host position the batches start from when it
  /// is a disk file.
  OpenResult Open(ByteView name, OpenMode mode) final;
  Failure ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) final;
  Failure FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                        ByteView* bytes) final;
  Failure Write(FileHandle file, ByteView bytes) final;
  Failure WriteRoom(FileHandle file, std::size_t handed_on, std::span<std::uint8_t>* room,
                    const std::size_t* committed) final;
  Failure Size(FileHandle file, std::int64_t* size) final;
  Failure Seek(FileHandle file, std::int64_t offset) final;
  Failure Truncate(FileHandle file, std::int64_t size) final;
  Failure Close(FileHandle file) final;
  void FlushHandedOn() final;
  FileIdentity Identity(FileHandle file) final;

 protected:
  /// `calls` are the host's raw calls on its open files; they outlive the file system.
  explicit BatchedFileSystem(const HostFileCalls& calls);
  /// Hands on what is gathered and closes the files still open.
  ~BatchedFileSystem() override = default;

  /// Hands on what is gathered and closes every file still open: for a host's destructor,
  /// before it lets go of what it holds besides the files.
  void CloseAll() { files_.CloseAll(); }

  /// Opens the host file that the DOS name `name` (never empty) leads to, in *file: 0, or 2
  /// for a missing file (kRead, kUpdate), 3 for a missing directory or drive or a name that
  /// names no file, 5 for a directory, or the host's failure.
  virtual Failure OpenNamed(ByteView name, OpenMode mode, HostFile* file) = 0;
  /// The host's standard input (`input`) or output, which stays open.
  virtual HostFile StandardFile(bool input) = 0;
  /// Whether an open host file is a device (a terminal, a pipe, NUL, or no file at all):
  /// one that takes every write at once.
  virtual bool IsDevice(HostFile file) = 0;
  /// Where the host's position in an open disk file stands; 0 when the host cannot tell.
  virtual std::int64_t PositionOf(HostFile file) = 0;
  /// Which file an open host file is.
  virtual FileIdentity IdentityOfFile(HostFile file) = 0;

 private:
  FileBatches files_;  // the open files and their batches, over the host's raw calls
};

}  // namespace torvex
