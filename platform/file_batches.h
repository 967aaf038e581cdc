// The table of open files and their batches, OS-independent: a disk file gathers the blocks
// handed to it into large host writes and reads the host in large chunks, a device takes every
// write at once. Each host gives the raw calls on its descriptors or handles (HostFileCalls);
// everything else about a file's bytes is here, so both hosts gather, read ahead, seek and
// fail alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/host.h"

namespace torvex {

/// Files open at once; one more open fails with 4 (too many open files).
inline constexpr int kMaxOpenFiles = 16;
/// A disk file's bytes are gathered into host writes, and read from the host, this large.
inline constexpr std::size_t kBatchBytes = 64 * 1024;
static_assert(kBatchBytes >= kMaxReadAhead, "a look ahead fits in the buffer of its file");

/// A host's descriptor or handle, held as an integer.
using HostFile = std::intptr_t;

/// What one raw host read or write did. A write that fails after taking some bytes has
/// written them.
struct HostTransfer {
  std::size_t took = 0;      // the bytes read or written
  Failure failure = kOk;     // the failure number when the call failed
  bool interrupted = false;  // cut short before it moved a byte: made again after PollBreak
};

/// The raw calls on one host file, made once each: no retries, no break polled unless said.
/// `device` is what the file was opened as.
class HostFileCalls {
 public:
  /// Reads at most into.size() bytes at the host's position; 0 bytes at the end. A host
  /// whose device reads end empty at a break polls the break before saying so.
  virtual HostTransfer Read(HostFile file, bool device, std::span<std::uint8_t> into) const = 0;
  /// Writes some of `bytes` (never empty) at the host's position. Taking nothing without a
  /// failure means a full disk (101) for a disk file and a refused write (29) for a device.
  virtual HostTransfer Write(HostFile file, bool device, ByteView bytes) const = 0;
  /// Moves the host's position; 0 or the failure number.
  virtual Failure SetPosition(HostFile file, std::int64_t offset) const = 0;
  /// The host's size of the file in *size, left alone on a failure.
  virtual Failure Size(HostFile file, bool device, std::int64_t* size) const = 0;
  /// Cuts the file to `size` bytes; the host's position is `position` before and after.
  virtual Failure Cut(HostFile file, std::int64_t size, std::int64_t position) const = 0;
  /// Closes the file; it is gone whether this fails or not.
  virtual Failure Close(HostFile file) const = 0;

 protected:
  ~HostFileCalls() = default;
};

/// The FileSystem's calls on open files, over the host's raw calls. The table and its buffers
/// are allocated once with the object: no read or write touches the heap.
class FileBatches {
 public:
  explicit FileBatches(const HostFileCalls& host);
  /// Hands on what is gathered and closes the files still open (CloseAll).
  ~FileBatches();
  FileBatches(const FileBatches&) = delete;
  FileBatches& operator=(const FileBatches&) = delete;

  /// The first handle not in use; kNoHandle when kMaxOpenFiles files are open.
  FileHandle FreeHandle() const;
  /// Takes a free handle for a host file just opened, whose host position is `host_offset`.
  /// A standard input or output stays open at Close.
  void Take(FileHandle handle, HostFile file, bool standard, bool device, std::int64_t host_offset);
  /// The host file behind an open handle other than the standard input or output; false for
  /// every other handle.
  bool NamedHostFile(FileHandle handle, HostFile* file) const;

  /// FileSystem's calls of the same names.
  Failure ReadAhead(FileHandle handle, std::size_t consumed, ByteView* bytes);
  Failure FillReadAhead(FileHandle handle, std::size_t consumed, std::size_t wanted,
                        ByteView* bytes);
  Failure Write(FileHandle handle, ByteView bytes);
  Failure WriteRoom(FileHandle handle, std::size_t handed_on, std::span<std::uint8_t>* room,
                    const std::size_t* committed);
  Failure Size(FileHandle handle, std::int64_t* size);
  Failure Seek(FileHandle handle, std::int64_t offset);
  Failure Truncate(FileHandle handle, std::int64_t size);
  Failure Close(FileHandle handle);
  void FlushHandedOn();

  /// Hands on what is gathered and closes every file still open, without polling the break
  /// or telling a failure: for the end of the file system.
  void CloseAll();

 private:
  struct OpenFile;

  OpenFile* Slot(FileHandle handle);
  /// The reads' first steps: the break polled, what is gathered written out, the first
  /// `consumed` bytes read ahead taken; *file is the open file.
  Failure TakeConsumed(FileHandle handle, std::size_t consumed, OpenFile** file);
  Failure WriteToDevice(const OpenFile& file, ByteView bytes);

  const HostFileCalls& host_;
  /// Gives the file a buffer when it has none, by what it is first used for.
  void GiveBuffer(OpenFile& file, bool reading);
  void TakeBackBuffer(OpenFile& file);

  std::unique_ptr<OpenFile[]> files_;
  std::unique_ptr<std::uint8_t[]> buffers_;
  // The buffers no open file holds: the one given back last on top, the one unused longest at
  // the bottom. Their pages are touched only as files use them.
  std::array<std::uint8_t*, kMaxOpenFiles> free_{};
  int free_count_ = 0;
};

}  // namespace torvex
