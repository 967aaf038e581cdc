/*
 * File operations by name expand the name with Full, test it with NameFailure and then use the
 * full path as the key into files, directories and identities_. Operations on an open file index
 * handles_ with the number that Open gave and look the content up by path at each call. Bytes
 * written through Write, WriteRoom or FlushHandedOn all end in Store, which moves the position and
 * uses up space_left. The console records raw text in transcript and text with cursor operations
 * in events, while cursor_ separately follows where that text leaves the cursor. The process
 * answers from its public fields and ends by an exception.
 */
#include "tests/support/fake_host.h"

#include <algorithm>
#include <utility>

#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "platform/file_batches.h"
#include "tests/support/bytes.h"
#include "text/byte_rules.h"

namespace torvex::testing {

namespace {

// The directory of a full path, without its closing "\" unless it is the root; a 5Ch that
// is the second byte of a double-byte character separates nothing.
std::string parent_of(const std::string& full) {
  // slash is the index of the separator before the last component: 6 in "C:\DIR\A.TXT", which
  // gives "C:\DIR", and 2 in "C:\A.TXT", which gives "C:\" with its separator kept.
  const std::size_t slash = static_cast<std::size_t>(LastComponentStart(Bytes(full))) - 2;
  return slash <= 2 ? full.substr(0, 3) : full.substr(0, slash);
}

}  // namespace

FakeFileSystem::FakeFileSystem() { current.drive = 'C'; }

// Lookups compare against this expanded form, so a test that fills files, directories or read_only
// directly must use the same form for its keys.
std::string FakeFileSystem::Full(const std::string& dos_path) const {
  return Str(ExpandPath(Bytes(dos_path), current));
}

bool FakeFileSystem::Exists(const std::string& dos_path) const {
  return files.count(Full(dos_path)) != 0;
}

// The count goes up even with fail_at at 0, so a run without faults tells how many calls there are
// to fail. With fail_at 3, call 3 fails and call 4 succeeds unless fail_from_then_on is set.
bool FakeFileSystem::Fault() {
  ++calls;
  return fail_at != 0 && (calls == fail_at || (fail_from_then_on && calls > fail_at));
}

// Returns nullptr when the path is no longer in files, as after a delete or rename behind an open
// handle; each caller decides what that means.
std::string* FakeFileSystem::Content(Handle& handle) {
  if (handle.path.empty()) return handle.writing ? &standard_output : &standard_input;
  const auto found = files.find(handle.path);
  return found == files.end() ? nullptr : &found->second;
}

// A missing file is no failure here; callers test for that themselves. Only the immediate parent
// is looked up: "C:\A\B\F.TXT" needs "C:\A\B" in directories. A parent of three characters is a
// root and needs no entry.
Failure FakeFileSystem::NameFailure(const std::string& full) const {
  if (drives.find(full[0]) == std::string::npos || !IsValidFullPath(Bytes(full))) {
    return kPathNotFound;
  }
  const std::string parent = parent_of(full);
  if (parent.size() > 3 && directories.count(parent) == 0) return kPathNotFound;
  return kOk;
}

// The length alone marks a root, so callers run NameFailure first to rule out other strings of
// three characters.
bool FakeFileSystem::IsDirectory(const std::string& full) const {
  return full.size() == 3 || directories.count(full) != 0;
}

// A number is given when a file is first asked about and kept in identities_ from then on.
// next_identity_ only goes up, so a path whose entry was erased gets a new number.
FileIdentity FakeFileSystem::IdentityOfFull(const std::string& full) {
  if (files.count(full) == 0) return FileIdentity{};
  auto [entry, added] = identities_.try_emplace(full, 0);
  if (added) entry->second = ++next_identity_;
  return {true, 1, entry->second};
}

// CountNameCall comes first because its hook may change the files that the rest of the call looks
// at. On failure the size stays 0.
Failure FakeFileSystem::SizeOf(ByteView name, std::int64_t* size) {
  CountNameCall();
  *size = 0;
  if (Fault()) return fault;
  const std::string full = Full(Str(name));
  if (const Failure failure = NameFailure(full); failure != kOk) return failure;
  if (IsDirectory(full)) return kAccessDenied;
  const auto found = files.find(full);
  if (found == files.end()) return kFileNotFound;
  *size = static_cast<std::int64_t>(found->second.size());
  return kOk;
}

FileIdentity FakeFileSystem::IdentityOf(ByteView name) {
  CountNameCall();
  const std::string full = Full(Str(name));
  return NameFailure(full) == kOk ? IdentityOfFull(full) : FileIdentity{};
}

FileIdentity FakeFileSystem::Identity(FileHandle file) {
  const Handle& handle = handles_.at(file);
  return handle.path.empty() ? FileIdentity{} : IdentityOfFull(handle.path);
}

// The name is counted and the fault taken before the limit on open files is tested, so a refused
// open still advances both counters.
OpenResult FakeFileSystem::Open(ByteView name, OpenMode mode) {
  CountNameCall();
  if (Fault()) return {fault, kNoHandle, false};
  // Closed handles stay in handles_, so the open ones are counted rather than taking the vector's
  // size.
  const auto open = std::count_if(handles_.begin(), handles_.end(),
                                  [](const Handle& handle) { return handle.open; });
  if (open >= kMaxOpenFiles) return {kTooManyOpenFiles};
  Handle handle;
  handle.open = true;
  handle.writing = mode != OpenMode::kRead;
  bool device = false;
  if (name.empty()) {
    device = true;
  } else {
    const std::string full = Full(Str(name));
    // The hook runs before the name is tested, so the checks below see whatever it created,
    // deleted or marked read-only.
    if (before_open) before_open(*this, full);
    if (const Failure failure = NameFailure(full); failure != kOk) return {failure};
    if (IsDirectory(full)) return {kAccessDenied};
    const bool exists = files.count(full) != 0;
    if (mode != OpenMode::kCreate && !exists) return {kFileNotFound};
    if (mode != OpenMode::kRead && read_only.count(full) != 0) return {kAccessDenied};
    if (mode == OpenMode::kCreate) {
      // Creating over an existing file keeps its identity. For a new file, a number left behind
      // when a test removed the old one from files directly is dropped.
      if (!exists) identities_.erase(full);
      files[full].clear();
      log.push_back("create " + full);
    }
    handle.path = full;
  }
  // The handle is the index of this entry. Entries are not removed, so a number is not given out
  // twice, but the push may move the vector and end references to its elements.
  handles_.push_back(handle);
  return {kOk, static_cast<FileHandle>(handles_.size() - 1), device};
}

Failure FakeFileSystem::ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) {
  return FillReadAhead(file, consumed, 0, bytes);
}

// The view points into the file's own string, so a later change of the content can invalidate it.
// An empty view with kOk means the end of the file. With read_window 61, a file of 100 bytes gives
// 61 and then, once those are consumed, 39.
Failure FakeFileSystem::FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                                      ByteView* bytes) {
  *bytes = ByteView();
  Handle& handle = handles_.at(file);
  const std::string* content = Content(handle);
  if (content == nullptr) return kReadFault;
  const auto size = static_cast<std::int64_t>(content->size());
  // The position moves before the fault is tested, so the consumed bytes count as read even when
  // this call fails. The clamp also pulls a position beyond the end back to it.
  handle.position = std::min(handle.position + static_cast<std::int64_t>(consumed), size);
  if (Fault()) return fault;
  const std::size_t left =
      static_cast<std::size_t>(std::max<std::int64_t>(0, size - handle.position));
  // read_window is the floor: wanted 10 still allows 61 bytes, while only wanted is capped by
  // kMaxReadAhead.
  const std::size_t most = std::max(read_window, std::min(wanted, kMaxReadAhead));
  *bytes = Bytes(*content).subspan(static_cast<std::size_t>(handle.position), std::min(left, most));
  return kOk;
}

Failure FakeFileSystem::WriteRoom(FileHandle file, std::size_t handed_on,
                                  std::span<std::uint8_t>* room, const std::size_t* committed) {
  *room = std::span<std::uint8_t>();
  // Cleared first, so that when the write below fails FlushHandedOn does not store the same bytes
  // again.
  handles_.at(file).committed = nullptr;
  std::vector<std::uint8_t>& staged = handles_.at(file).room;
  // handed_on counts bytes at the start of the previous room and must not exceed its size. At 0 no
  // write is made and no call is counted for faults.
  if (handed_on > 0) {
    const std::vector<std::uint8_t> bytes(staged.begin(), staged.begin() + handed_on);
    if (const Failure failure = Write(file, ByteView(bytes)); failure != kOk) return failure;
  }
  // Resizing may move the storage, so a span from an earlier call must not be used after this.
  staged.resize(std::max(write_room, kMinRoom));
  *room = std::span<std::uint8_t>(staged);
  // Standard output gets no committed pointer, so FlushHandedOn passes it over.
  if (!handles_.at(file).path.empty()) handles_.at(file).committed = committed;
  return kOk;
}

void FakeFileSystem::FlushHandedOn() {
  // What a writer handed on in its room without a call reaches the file, as far as the disk
  // takes it; no fault is injected at an end of the process.
  for (Handle& handle : handles_) {
    if (!handle.open || handle.committed == nullptr) continue;
    // The count is read through the pointer only now, so the writer's latest value applies. The
    // result is dropped because nobody is left to take it.
    static_cast<void>(Store(handle, ByteView(handle.room.data(), *handle.committed)));
    handle.committed = nullptr;
  }
}

// The committed pointer goes before the fault is tested, so neither outcome leaves the room to be
// stored again by FlushHandedOn. Seek, Truncate and Close keep the same order.
Failure FakeFileSystem::Write(FileHandle file, ByteView bytes) {
  handles_.at(file).committed = nullptr;
  if (Fault()) return fault;
  return Store(handles_.at(file), bytes);
}

// With 3 bytes of content, position 5, 4 bytes to write and space_left 2, it takes 2, grows the
// content to 7 with zeros in the gap, moves to 7 and returns kDiskFull. Standard output has no
// such limit.
Failure FakeFileSystem::Store(Handle& handle, ByteView bytes) {
  std::string* content = Content(handle);
  if (content == nullptr) return kWriteFault;
  std::size_t take = bytes.size();
  if (!handle.path.empty()) {
    take = static_cast<std::size_t>(std::min<std::int64_t>(take, space_left));
  }
  if (content->size() < handle.position + take) content->resize(handle.position + take);
  std::copy_n(bytes.data(), take, content->data() + handle.position);
  handle.position += static_cast<std::int64_t>(take);
  if (!handle.path.empty()) space_left -= static_cast<std::int64_t>(take);
  return take < bytes.size() ? kDiskFull : kOk;
}

Failure FakeFileSystem::Size(FileHandle file, std::int64_t* size) {
  if (Fault()) return fault;
  const std::string* content = Content(handles_.at(file));
  *size = content == nullptr ? 0 : static_cast<std::int64_t>(content->size());
  return kOk;
}

// The offset is not checked against the size: a later write fills the gap with zeros, and a read
// goes back to the end.
Failure FakeFileSystem::Seek(FileHandle file, std::int64_t offset) {
  handles_.at(file).committed = nullptr;
  if (Fault()) return fault;
  handles_.at(file).position = offset;
  return kOk;
}

// The position stays where it was, and a size beyond the end extends the file with zeros.
Failure FakeFileSystem::Truncate(FileHandle file, std::int64_t size) {
  handles_.at(file).committed = nullptr;
  if (Fault()) return fault;
  std::string* content = Content(handles_.at(file));
  if (content != nullptr) content->resize(static_cast<std::size_t>(size));
  return kOk;
}

Failure FakeFileSystem::Close(FileHandle file) {
  handles_.at(file).committed = nullptr;
  Handle& handle = handles_.at(file);
  if (!handle.open) return kFileNotOpen;
  // Marked closed before the fault is tested, so a failed close still frees its place under
  // kMaxOpenFiles.
  handle.open = false;
  if (Fault()) return fault;
  return kOk;
}

EntryKind FakeFileSystem::Kind(ByteView name) {
  CountNameCall();
  const std::string full = Full(Str(name));
  if (NameFailure(full) != kOk) return EntryKind::kMissing;
  if (IsDirectory(full)) return EntryKind::kDirectory;
  return files.count(full) != 0 ? EntryKind::kFile : EntryKind::kMissing;
}

Failure FakeFileSystem::Rename(ByteView old_name, ByteView new_name) {
  CountNameCall();
  // The exchange empties the hook before running it, so it may itself call Rename without running
  // again.
  if (before_rename) std::exchange(before_rename, nullptr)(*this);
  if (rename_failure != kOk) return rename_failure;
  // As the hosts tell it: the old name first, then the drives, then the new name.
  const std::string from = Full(Str(old_name));
  const std::string to = Full(Str(new_name));
  if (const Failure failure = NameFailure(from); failure != kOk) return failure;
  if (files.count(from) == 0) return kFileNotFound;
  if (from[0] != to[0]) return kNotSameDevice;
  if (const Failure failure = NameFailure(to); failure != kOk) return failure;
  // Renaming a file to its own name fails here too, since the target exists.
  if (files.count(to) != 0 || IsDirectory(to)) return kAccessDenied;
  // Taken while the old name is still in files, because a missing file has no identity to carry
  // over.
  const FileIdentity moved = IdentityOfFull(from);
  files[to] = std::move(files[from]);
  files.erase(from);
  identities_.erase(from);
  identities_[to] = moved.file;
  log.push_back("rename " + from + " " + to);
  return kOk;
}

Failure FakeFileSystem::Delete(ByteView name) {
  CountNameCall();
  if (delete_failure != kOk) return delete_failure;
  const std::string full = Full(Str(name));
  if (const Failure failure = NameFailure(full); failure != kOk) return failure;
  if (IsDirectory(full)) return kAccessDenied;
  if (files.erase(full) == 0) return kFileNotFound;
  // Without this, a later file of the same name would pass for the deleted one.
  identities_.erase(full);
  log.push_back("delete " + full);
  return kOk;
}

// The test is for equality, so a hook set after its number has passed does not run. Name
// operations that the hook makes are counted as well.
void FakeFileSystem::CountNameCall() {
  if (++name_calls == between_names_at && between_names)
    std::exchange(between_names, nullptr)(*this);
}

// Drives count from 1, and -1 stands for a number out of range or a letter not in drives.
std::int64_t FakeFileSystem::DriveFreeBytes(int drive) {
  CountNameCall();
  const char letter = static_cast<char>(DriveLetter(drive));
  if (drive < 1 || drive > kDriveCount || drives.find(letter) == std::string::npos) return -1;
  const auto found = free_bytes.find(letter);
  return found == free_bytes.end() ? (std::int64_t{1} << 30) : found->second;
}

bool FakeConsole::Fault() {
  ++calls;
  return fail_at != 0 && (calls == fail_at || (fail_from_then_on && calls > fail_at));
}

// A failed write records nothing and leaves the cursor alone. If one write is "a" and a lead byte
// and the next is the second byte and "b", the cursor moves 1, then 2 for the pair, then 1.
Failure FakeConsole::Write(ByteView text) {
  if (Fault()) return fault;
  if (write_failure != kOk) return write_failure;
  transcript += Str(text);
  events += Str(text);
  if (!text.empty() && held_lead_ >= 0) {
    cursor_.Advance(2);  // the pair that the last write began
    held_lead_ = -1;
    text = text.subspan(1);
  }
  // Walk stops short only at a lead byte without its partner, which is held for the next write; an
  // empty write leaves it held.
  const std::size_t whole = cursor_.Walk(text);
  if (whole < text.size()) held_lead_ = text[whole];
  return kOk;
}

// Called before the cursor moves for any reason but text, so a held byte cannot pair with text
// written after the move.
void FakeConsole::PutHeldLead() {
  if (held_lead_ < 0) return;
  cursor_.Advance(1);
  held_lead_ = -1;
}

Failure FakeConsole::EndLine() {
  if (Fault()) return fault;
  if (write_failure != kOk) return write_failure;
  transcript += "\r\n";
  events += "\r\n";
  PutHeldLead();
  cursor_.NextRow();
  return kOk;
}

void FakeConsole::ClearScreen() {
  events += "[clear]";
  PutHeldLead();
  cursor_.Clear(/*track=*/false);
}

void FakeConsole::PlaceCursor(int column, int new_row) {
  events += "[at " + std::to_string(column) + "," + std::to_string(new_row) + "]";
  // A place outside the window is still recorded in events, but the cursor and a held lead byte
  // stay as they are.
  if (!cursor_.Inside(column, new_row)) return;
  PutHeldLead();
  cursor_.Place(column, new_row);
}

void FakeConsole::HideCursor() {
  events += "[hide]";
  cursor_hidden = true;
}

void FakeConsole::ShowCursor() {
  events += "[show]";
  cursor_hidden = false;
}

Failure FakeConsole::UseStandardIo() {
  events += "[stdio]";
  return kOk;
}

Failure FakeConsole::Finish() {
  events += "[finish]";
  cursor_hidden = false;
  return finish_failure;
}

void FakeConsole::FinishPromptly() {
  events += "[finish promptly]";
  cursor_hidden = false;
}

// Parameters count from 1; an index outside the list gives an empty Parameter.
Parameter FakeProcess::ParameterText(int index) {
  if (index < 1 || index > ParameterCount()) return Parameter();
  return Parameter(std::string_view(parameters[index - 1]));
}

PathText FakeProcess::EnvironmentValue(ByteView name) {
  const auto found = environment.find(Str(name));
  return found == environment.end() ? PathText() : PathText(std::string_view(found->second));
}

Failure FakeProcess::WriteStandardOutput(ByteView bytes) {
  standard_output += Str(bytes);
  return kOk;
}

// Throwing keeps the promise not to return and unwinds the code under test, so its destructors run
// before ExitCodeOf catches the code.
void FakeProcess::Exit(int code) { throw ProcessEnded{code}; }

}  // namespace torvex::testing
