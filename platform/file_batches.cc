// OS-independent: the hosts' raw file calls come in through HostFileCalls.
#include "platform/file_batches.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/break.h"

namespace torvex {

struct FileBatches::OpenFile {
  bool in_use = false;
  bool standard = false;  // the standard input or output: stays open at Close
  bool device = false;
  HostFile host = -1;
  std::int64_t host_offset = 0;  // where the host's file position stands
  // The buffer holds either bytes gathered for writing (`written` of them already taken by
  // the host) or bytes read ahead, never both.
  std::size_t gathered = 0;
  std::size_t written = 0;
  std::size_t read_next = 0;
  std::size_t read_end = 0;
  // The writer's count of the bytes it has collected in its room (behind `gathered`) and
  // handed on since its last call; null when there is none.
  const std::size_t* committed = nullptr;
  // kBatchBytes of the table's buffers, given at the file's first read or write and given
  // back at its close; null before.
  std::uint8_t* buffer = nullptr;

  // What the writer handed on in its room without a call is gathered, at an end of the
  // process.
  void TakeCommitted() {
    if (committed != nullptr) gathered = std::min(gathered + *committed, kBatchBytes);
    committed = nullptr;
  }

  // Writes out what is gathered. The counters move with every host write, so a break that
  // ends the process inside this loop finds them right when it writes out once more.
  Failure WriteOut(const HostFileCalls& calls, bool poll_break) {
    while (written < gathered) {
      const HostTransfer wrote =
          calls.Write(host, device, ByteView(buffer + written, gathered - written));
      if (wrote.interrupted) {
        if (poll_break) PollBreak();
        continue;
      }
      written += wrote.took;
      host_offset += static_cast<std::int64_t>(wrote.took);
      if (wrote.failure == kOk && wrote.took > 0) continue;
      // A disk that takes nothing more is full; the rest of the batch is lost with it.
      const Failure failure = wrote.failure != kOk ? wrote.failure : kDiskFull;
      gathered = written = 0;
      return failure;
    }
    gathered = written = 0;
    return kOk;
  }

  // Gives up the bytes read ahead, putting the host back where the reader stands.
  Failure DropReadAhead(const HostFileCalls& calls) {
    if (read_next == read_end) return kOk;
    const std::int64_t position = host_offset - static_cast<std::int64_t>(read_end - read_next);
    read_next = read_end = 0;
    if (const Failure failure = calls.SetPosition(host, position); failure != kOk) return failure;
    host_offset = position;
    return kOk;
  }
};

FileBatches::FileBatches(const HostFileCalls& host)
    : host_(host),
      files_(new OpenFile[kMaxOpenFiles]),
      // Left as the allocation gives it: a file's pages are touched only when it is used.
      buffers_(new std::uint8_t[kMaxOpenFiles * kBatchBytes]) {
  for (int i = 0; i < kMaxOpenFiles; ++i) free_[i] = buffers_.get() + i * kBatchBytes;
  free_count_ = kMaxOpenFiles;
}

void FileBatches::GiveBuffer(OpenFile& file, bool reading) {
  if (file.buffer != nullptr) return;
  // A reader takes the buffer given back last, whose pages a read has touched already; a
  // writer, which touches only the pages it fills, takes the one unused longest.
  if (reading) {
    file.buffer = free_[--free_count_];
  } else {
    file.buffer = free_[0];
    std::copy(free_.begin() + 1, free_.begin() + free_count_, free_.begin());
    --free_count_;
  }
}

void FileBatches::TakeBackBuffer(OpenFile& file) {
  if (file.buffer == nullptr) return;
  free_[free_count_++] = file.buffer;
  file.buffer = nullptr;
}

FileBatches::~FileBatches() { CloseAll(); }

FileBatches::OpenFile* FileBatches::Slot(FileHandle handle) {
  if (handle < 0 || handle >= kMaxOpenFiles || !files_[handle].in_use) return nullptr;
  // Any call on the file ends what its room's writer handed on without one.
  files_[handle].committed = nullptr;
  return &files_[handle];
}

FileHandle FileBatches::FreeHandle() const {
  for (FileHandle handle = 0; handle < kMaxOpenFiles; ++handle) {
    if (!files_[handle].in_use) return handle;
  }
  return kNoHandle;
}

void FileBatches::Take(FileHandle handle, HostFile file, bool standard, bool device,
                       std::int64_t host_offset) {
  OpenFile& open = files_[handle];
  open.in_use = true;
  open.standard = standard;
  open.device = device;
  open.host = file;
  open.host_offset = host_offset;
  open.gathered = open.written = open.read_next = open.read_end = 0;
  open.committed = nullptr;
}

bool FileBatches::NamedHostFile(FileHandle handle, HostFile* file) const {
  if (handle < 0 || handle >= kMaxOpenFiles) return false;
  const OpenFile& open = files_[handle];
  if (!open.in_use || open.standard) return false;
  *file = open.host;
  return true;
}

// A device takes every write at once; what it refuses is a failed write.
Failure FileBatches::WriteToDevice(const OpenFile& file, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const HostTransfer wrote =
        host_.Write(file.host, /*device=*/true, bytes.subspan(done, bytes.size() - done));
    if (wrote.interrupted) {
      PollBreak();
      continue;
    }
    if (wrote.failure != kOk) return wrote.failure;
    if (wrote.took == 0) return kWriteFault;
    done += wrote.took;
  }
  return kOk;
}

Failure FileBatches::TakeConsumed(FileHandle handle, std::size_t consumed, OpenFile** file) {
  PollBreak();
  *file = Slot(handle);
  if (*file == nullptr) return kFileNotOpen;
  GiveBuffer(**file, /*reading=*/true);
  if (const Failure failure = (*file)->WriteOut(host_, /*poll_break=*/true); failure != kOk) {
    return failure;
  }
  (*file)->read_next = std::min((*file)->read_next + consumed, (*file)->read_end);
  return kOk;
}

Failure FileBatches::ReadAhead(FileHandle handle, std::size_t consumed, ByteView* bytes) {
  *bytes = ByteView();
  OpenFile* file = nullptr;
  if (const Failure failure = TakeConsumed(handle, consumed, &file); failure != kOk) return failure;
  if (file->read_next == file->read_end) {
    HostTransfer got;
    while ((got = host_.Read(file->host, file->device,
                             std::span<std::uint8_t>(file->buffer, kBatchBytes)))
               .interrupted)
      PollBreak();
    if (got.failure != kOk) return got.failure;
    file->read_next = 0;
    file->read_end = got.took;
    file->host_offset += static_cast<std::int64_t>(got.took);
  }
  *bytes = ByteView(file->buffer + file->read_next, file->read_end - file->read_next);
  return kOk;
}

Failure FileBatches::FillReadAhead(FileHandle handle, std::size_t consumed, std::size_t wanted,
                                   ByteView* bytes) {
  *bytes = ByteView();
  OpenFile* file = nullptr;
  if (const Failure failure = TakeConsumed(handle, consumed, &file); failure != kOk) return failure;
  wanted = std::min(wanted, kMaxReadAhead);
  if (file->read_end - file->read_next < wanted) {
    // The unread bytes move to the front of the buffer, and the reads go on behind them: a
    // pipe gives what its writer has sent so far, a disk file up to the buffer's end.
    std::memmove(file->buffer, file->buffer + file->read_next, file->read_end - file->read_next);
    file->read_end -= file->read_next;
    file->read_next = 0;
    while (file->read_end < wanted) {
      HostTransfer got;
      const std::span<std::uint8_t> room(file->buffer + file->read_end,
                                         kBatchBytes - file->read_end);
      while ((got = host_.Read(file->host, file->device, room)).interrupted) PollBreak();
      if (got.failure != kOk) return got.failure;
      if (got.took == 0) break;  // the end of the file
      file->read_end += got.took;
      file->host_offset += static_cast<std::int64_t>(got.took);
    }
  }
  *bytes = ByteView(file->buffer + file->read_next, file->read_end - file->read_next);
  return kOk;
}

Failure FileBatches::WriteRoom(FileHandle handle, std::size_t handed_on,
                               std::span<std::uint8_t>* room, const std::size_t* committed) {
  PollBreak();
  *room = std::span<std::uint8_t>();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  GiveBuffer(*file, /*reading=*/false);
  // The room lies in the buffer behind what is gathered; a device's room is the whole buffer.
  if (file->device) {
    handed_on = std::min(handed_on, kBatchBytes);
    if (const Failure failure = WriteToDevice(*file, ByteView(file->buffer, handed_on));
        failure != kOk) {
      return failure;
    }
    *room = std::span<std::uint8_t>(file->buffer, kBatchBytes);
    return kOk;
  }
  if (const Failure failure = file->DropReadAhead(host_); failure != kOk) return failure;
  file->gathered = std::min(file->gathered + handed_on, kBatchBytes);
  if (kBatchBytes - file->gathered < kMinRoom) {
    if (const Failure failure = file->WriteOut(host_, /*poll_break=*/true); failure != kOk) {
      return failure;
    }
  }
  *room = std::span<std::uint8_t>(file->buffer + file->gathered, kBatchBytes - file->gathered);
  file->committed = committed;
  return kOk;
}

Failure FileBatches::Write(FileHandle handle, ByteView bytes) {
  PollBreak();
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (file->device) return WriteToDevice(*file, bytes);
  GiveBuffer(*file, /*reading=*/false);
  if (const Failure failure = file->DropReadAhead(host_); failure != kOk) return failure;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t take = std::min(kBatchBytes - file->gathered, bytes.size() - done);
    std::memcpy(file->buffer + file->gathered, bytes.data() + done, take);
    file->gathered += take;
    done += take;
    if (file->gathered == kBatchBytes) {
      if (const Failure failure = file->WriteOut(host_, /*poll_break=*/true); failure != kOk) {
        return failure;
      }
    }
  }
  return kOk;
}

Failure FileBatches::Size(FileHandle handle, std::int64_t* size) {
  *size = 0;
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  std::int64_t host_size = 0;
  if (const Failure failure = host_.Size(file->host, file->device, &host_size); failure != kOk) {
    return failure;
  }
  *size = host_size;
  // Bytes still gathered lengthen the file as soon as they are written out; a position
  // beyond the end (after a seek or a cut) lengthens nothing.
  if (!file->device && file->gathered > 0) {
    *size = std::max<std::int64_t>(*size,
                                   file->host_offset + static_cast<std::int64_t>(file->gathered));
  }
  return kOk;
}

Failure FileBatches::Seek(FileHandle handle, std::int64_t offset) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const Failure failure = file->WriteOut(host_, /*poll_break=*/true); failure != kOk) {
    return failure;
  }
  file->read_next = file->read_end = 0;
  if (const Failure failure = host_.SetPosition(file->host, offset); failure != kOk) return failure;
  file->host_offset = offset;
  return kOk;
}

Failure FileBatches::Truncate(FileHandle handle, std::int64_t size) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  if (const Failure failure = file->WriteOut(host_, /*poll_break=*/true); failure != kOk) {
    return failure;
  }
  if (const Failure failure = file->DropReadAhead(host_); failure != kOk) return failure;
  return host_.Cut(file->host, size, file->host_offset);
}

Failure FileBatches::Close(FileHandle handle) {
  OpenFile* file = Slot(handle);
  if (file == nullptr) return kFileNotOpen;
  Failure failure = file->WriteOut(host_, /*poll_break=*/true);
  if (!file->standard) {
    const Failure closed = host_.Close(file->host);
    if (failure == kOk) failure = closed;
  }
  file->in_use = false;
  file->host = -1;
  TakeBackBuffer(*file);
  return failure;
}

void FileBatches::FlushHandedOn() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    // An end of the process: what a file does not take is lost, and nothing is left to
    // report it to.
    if (!files_[i].in_use) continue;
    files_[i].TakeCommitted();
    static_cast<void>(files_[i].WriteOut(host_, /*poll_break=*/false));
  }
}

void FileBatches::CloseAll() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    OpenFile& file = files_[i];
    if (!file.in_use) continue;
    file.TakeCommitted();
    static_cast<void>(file.WriteOut(host_, /*poll_break=*/false));  // as FlushHandedOn
    if (!file.standard) static_cast<void>(host_.Close(file.host));
    file.in_use = false;
    file.host = -1;
    TakeBackBuffer(file);
  }
}

}  // namespace torvex
