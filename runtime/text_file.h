// Text files read and written by lines, through 128-byte blocks.
//
// Reading stops a line at CR, CR LF, Ctrl-Z or the end of the file; an LF that does not
// follow a CR belongs to the line (unless the file was told that LF ends lines too), and a
// Ctrl-Z is never consumed, so nothing behind it is read. Writing collects bytes and hands them on
// in blocks of 128 and at the close; a device takes every write operation's bytes at its end.
// The blocks are collected in the file system's own room and handed on as an offset in it, so
// that a disk file costs one call per room, not one per block.
//
// Operations are either checked (a failure ends the run through the run-time error stop,
// with the caller's place in the report) or reported (the Try... opens return the failure
// number and leave the file closed).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <source_location>

#include "platform/host.h"
#include "text/bounded_text.h"
#include "text/copy_bytes.h"

namespace torvex {

/// Bytes of a block, the unit in which files are read and written.
inline constexpr int kBlockSize = 128;
/// Lines are read into texts of this capacity; the rest of a longer line is skipped.
inline constexpr int kMaxLine = kMaxText;
/// A line that can hold a setting with a whole path: "[", the key, "=" and a path text. A
/// line that fills it may have been cut (FillsLongLine).
using LongLine = BoundedText<kMaxPath + 4>;
inline bool FillsLongLine(const LongLine& line) { return line.length() == LongLine::kCapacity; }

inline constexpr std::uint8_t kCtrlZ = 0x1A;

class TextFile {
 public:
  using Where = std::source_location;

  explicit TextFile(Host& host) : host_(&host) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  /// Gives the file a name (whole: a path text) and leaves it closed; an open file is
  /// dropped without being closed. The empty name is the standard input or output.
  void BindFile(ByteView name);
  template <int N>
  void BindFile(const BoundedText<N>& name) {
    BindFile(name.view());
  }
  const PathText& name() const { return name_; }
  /// The file that the last open of this name reached; unknown after BindFile.
  const FileIdentity& identity() const { return identity_; }

  /// Opens the existing file for reading, at its start; 0 or the failure number.
  [[nodiscard]] int TryOpenRead();
  /// Creates or empties the file and opens it for writing; 0 or the failure number.
  [[nodiscard]] int TryOpenCreate();
  /// Opens the existing file for writing after its last byte, cut first at the first Ctrl-Z
  /// among its last 128 bytes; 0 or the failure number.
  [[nodiscard]] int TryOpenAppend();

  /// Renames the (closed) file to `new_name`, never replacing a file of that name; on
  /// success the object is bound to the new name. 0 or the failure number.
  [[nodiscard]] int TryRename(ByteView new_name);
  void Rename(ByteView new_name, Where where = Where::current());

  void OpenRead(Where where = Where::current());
  void OpenCreate(Where where = Where::current());
  void OpenAppend(Where where = Where::current());
  /// Hands on what is collected and closes (103 when the file is not open).
  void CloseFile(Where where = Where::current());

  /// The next line, at most 255 bytes; the empty text at the end of the file.
  void ReadLine(Text& line, Where where = Where::current()) {
    if (!TakeWholeLine(line)) ReadLineInto(line, where);
  }
  /// The next line, as long as a long line holds.
  void ReadLine(LongLine& line, Where where = Where::current()) {
    if (!TakeWholeLine(line)) ReadLineInto(line, where);
  }
  /// From now on an LF alone ends a line too, as CR and CR LF still do: for a file whose line
  /// ends were converted to LF. Until the file is opened again; nothing when it is not open
  /// for reading.
  void EndLinesAtLf() {
    if (state_ == State::kReading) state_ = State::kReadingLfLines;
  }
  /// The next bytes of the file, `count` of them (kMaxReadAhead at the most), consuming
  /// nothing; fewer when the file ends first, and only those before a Ctrl-Z, which reading
  /// never passes. The view is valid until the next operation on the file.
  ByteView LookAhead(std::size_t count, Where where = Where::current());

  /// The bytes read ahead and not taken yet, up to any Ctrl-Z, consuming nothing: for a
  /// reader that takes several lines at once (Take). Empty unless lines end at CR alone, or
  /// when the read-ahead is used up; valid until the next operation on the file.
  ByteView WindowAhead() const {
    if (state_ != State::kReading || taken_ >= mark_) return ByteView();
    return window_.subspan(taken_, mark_ - taken_);
  }
  /// Takes the first `count` bytes of WindowAhead as read.
  void Take(std::size_t count) { taken_ += count; }
  /// Takes the next line when it lies whole in the read-ahead with its CR LF, before any
  /// Ctrl-Z, and lines end at CR alone: the line without them, as long as it is, in *line,
  /// valid until the next operation on the file. False, taking nothing, for any other line.
  bool TakeLineInPlace(ByteView* line) {
    if (state_ != State::kReading || taken_ >= window_.size()) return false;
    const std::uint8_t* const begin = window_.data() + taken_;
    const std::size_t left = window_.size() - taken_;
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(begin, 0x0D, left));
    if (cr == nullptr) return false;
    const auto before = static_cast<std::size_t>(cr - begin);
    if (before + 1 >= left || begin[before + 1] != 0x0A || taken_ + before > mark_) return false;
    *line = ByteView(begin, before);
    taken_ += before + 2;
    return true;
  }

  /// True when the next byte is Ctrl-Z or there is none; consumes nothing.
  bool AtEnd(Where where = Where::current()) {
    if (state_ == State::kReading && taken_ < window_.size()) return window_[taken_] == kCtrlZ;
    return AtEndOfWindow(where);
  }

  void WriteText(ByteView bytes, Where where = Where::current());
  template <int N>
  void WriteText(const BoundedText<N>& text, Where where = Where::current()) {
    WriteText(text.view(), where);
  }
  template <std::size_t M>
  void WriteText(const char (&literal)[M], Where where = Where::current()) {
    WriteText(Text::AsBytes(literal), where);
  }
  void WriteByte(std::uint8_t byte, Where where = Where::current());
  /// The pieces one after another (ViewOf gives them from texts and literals), as one write.
  void WriteText(std::initializer_list<ByteView> pieces, Where where = Where::current());
  /// The pieces, then CR LF.
  void WriteLine(std::initializer_list<ByteView> pieces, Where where = Where::current());
  /// CR LF.
  void EndLine(Where where = Where::current());
  /// The bytes, then CR LF.
  void WriteLine(ByteView bytes, Where where = Where::current());
  template <int N>
  void WriteLine(const BoundedText<N>& text, Where where = Where::current()) {
    WriteLine(text.view(), where);
  }
  template <std::size_t M>
  void WriteLine(const char (&literal)[M], Where where = Where::current()) {
    WriteLine(Text::AsBytes(literal), where);
  }

  /// Where a line of at most `most` bytes (its line end included) can be written in place, as
  /// one write operation that CommitLine ends; null when the room holds fewer bytes, or the
  /// file is a device or not open for writing: then the line goes through WriteLine.
  std::uint8_t* LineRoom(std::size_t most) {
    if (state_ != State::kWriting || device_ || most >= room_.size() - used_) return nullptr;
    return room_.data() + used_;
  }
  /// Ends the write operation that LineRoom began: the bytes up to `end` are written.
  void CommitLine(const std::uint8_t* end) {
    used_ = static_cast<std::size_t>(end - room_.data());
    committed_ = used_ - used_ % kBlockSize;
  }

  bool is_open() const { return state_ != State::kClosed; }
  bool is_device() const { return device_; }

 private:
  // Open for reading, lines end as the header says; kReadingLfLines: at an LF alone too.
  enum class State { kClosed, kReading, kReadingLfLines, kWriting };

  int Open(OpenMode mode, State state);
  /// Most lines lie whole in the window with their CR LF: one search, one copy, made in
  /// place. False, taking nothing, for any other line.
  template <int N>
  bool TakeWholeLine(BoundedText<N>& line) {
    ByteView whole;
    if (!TakeLineInPlace(&whole)) return false;
    line.Assign(whole);
    return true;
  }
  /// ReadLine for each capacity (Text and LongLine, made in text_file.cc), for the lines that
  /// TakeWholeLine does not take.
  template <int N>
  void ReadLineInto(BoundedText<N>& line, Where where);
  int CutAtCtrlZ();
  int Close();
  /// The bytes that the host has read ahead and the file has not taken yet, fetching more
  /// when they are used up; empty at the end of the file, with the failure number of a
  /// failed read in *failure.
  ByteView Unread(int* failure);
  /// Takes `bytes` as the window, none of them taken, and finds its first Ctrl-Z.
  void SetWindow(ByteView bytes);
  bool Reading() const { return state_ == State::kReading || state_ == State::kReadingLfLines; }
  /// ReadLine of a file whose lines an LF alone ends too; the stop for 104 when the file is
  /// not open for reading at all.
  template <int N>
  void ReadLineEndedByLf(BoundedText<N>& line, const Where& where);
  /// After a line's CR: takes the LF that follows it, if one does.
  void TakeLfAfterCr(const Where& where);
  bool AtEndOfWindow(const Where& where);
  /// Hands on the bytes collected, and takes the room for the next ones.
  int HandOn();
  /// Collects bytes into the room, handing on its whole blocks when it fills.
  void Collect(ByteView bytes, const Where& where) {
    // Most pieces fit in the room as it stands.
    if (bytes.size() < room_.size() - used_) {
      CopyBytes(room_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    CollectAcrossRooms(bytes, where);
  }
  void CollectAcrossRooms(ByteView bytes, const Where& where);
  /// The end of a write operation: the blocks it filled are handed on (counted in committed_,
  /// which the file system takes at any end of the process); a device takes everything.
  void EndWrite(const Where& where) {
    committed_ = used_ - used_ % kBlockSize;
    if (device_ && used_ > 0) Check(HandOn(), where);
  }
  void Check(int failure, const Where& where);

  Host* host_;
  PathText name_;
  bool bound_ = false;
  State state_ = State::kClosed;
  bool device_ = false;
  FileHandle handle_ = kNoHandle;
  FileIdentity identity_;
  // Writing collects blocks straight into the room that the host's buffer gives, which
  // starts at a block's start: its whole blocks are handed on as they fill (committed_), and
  // the room is handed on to the host in one call when it is full.
  std::span<std::uint8_t> room_;
  std::size_t used_ = 0;       // bytes collected at the start of room_
  std::size_t committed_ = 0;  // of those, the whole blocks, handed on
  // Reading takes lines straight from the host's read-ahead, without copying blocks.
  ByteView window_;
  std::size_t taken_ = 0;  // bytes of window_ already taken
  std::size_t mark_ = 0;   // where the first Ctrl-Z of window_ stands (its size when none)
  bool host_at_end_ = false;
};

}  // namespace torvex
