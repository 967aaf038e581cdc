#include "runtime/text_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/error_stop.h"

namespace torvex {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

}  // namespace

TextFile::~TextFile() {
  // Only a run that ends without closing its files gets here; the host file is released,
  // what this object still collects is dropped, as at any other end of the process.
  if (handle_ != kNoHandle) static_cast<void>(host_->files.Close(handle_));
}

void TextFile::BindFile(ByteView name) {
  // A file bound anew drops the old one as the end of a process would.
  if (handle_ != kNoHandle) static_cast<void>(host_->files.Close(handle_));
  handle_ = kNoHandle;
  state_ = State::kClosed;
  name_ = PathText(name);
  bound_ = true;
  identity_ = FileIdentity{};
}

int TextFile::Open(OpenMode mode, State state) {
  if (!bound_) return kFileNotBound;
  if (state_ != State::kClosed) Close();
  const OpenResult opened = host_->files.Open(name_.view(), mode);
  if (opened.failure != kOk) return opened.failure;
  handle_ = opened.handle;
  identity_ = host_->files.Identity(handle_);
  device_ = opened.device;
  state_ = state;
  used_ = committed_ = 0;
  room_ = std::span<std::uint8_t>();
  window_ = ByteView();
  taken_ = 0;
  host_at_end_ = false;
  return kOk;
}

int TextFile::TryOpenRead() { return Open(OpenMode::kRead, State::kReading); }

int TextFile::TryOpenCreate() { return Open(OpenMode::kCreate, State::kWriting); }

int TextFile::TryOpenAppend() {
  // The empty name is the standard output, which has no end to look for.
  if (bound_ && name_.empty()) return Open(OpenMode::kCreate, State::kWriting);
  const int failure = Open(OpenMode::kUpdate, State::kWriting);
  if (failure != kOk || device_) return failure;
  const int cut = CutAtCtrlZ();
  if (cut != kOk) {
    static_cast<void>(host_->files.Close(handle_));  // the cut's failure is the one to report
    handle_ = kNoHandle;
    state_ = State::kClosed;
  }
  return cut;
}

int TextFile::CutAtCtrlZ() {
  // An end-of-file mark left by an older program must not stay in front of what is added;
  // only the last block is looked at, so an older mark further up stays where it is.
  FileSystem& files = host_->files;
  std::int64_t size = 0;
  if (const int failure = files.Size(handle_, &size); failure != kOk) return failure;
  const std::int64_t start = std::max<std::int64_t>(0, size - kBlockSize);
  if (const int failure = files.Seek(handle_, start); failure != kOk) return failure;
  std::array<std::uint8_t, kBlockSize> tail;
  int have = 0;
  std::size_t consumed = 0;
  while (have < size - start) {
    ByteView got;
    if (const int failure = files.ReadAhead(handle_, consumed, &got); failure != kOk) {
      return failure;
    }
    if (got.empty()) break;
    const std::size_t take = std::min<std::size_t>(got.size(), kBlockSize - have);
    std::memcpy(tail.data() + have, got.data(), take);
    have += static_cast<int>(take);
    consumed = take;
  }
  const auto mark = std::find(tail.begin(), tail.begin() + have, kCtrlZ);
  std::int64_t end = size;
  if (mark != tail.begin() + have) {
    end = start + (mark - tail.begin());
    if (const int failure = files.Truncate(handle_, end); failure != kOk) return failure;
  }
  return files.Seek(handle_, end);
}

int TextFile::TryRename(ByteView new_name) {
  const int failure = host_->files.Rename(name_.view(), new_name);
  if (failure == kOk) name_ = PathText(new_name);
  return failure;
}

void TextFile::Rename(ByteView new_name, Where where) { Check(TryRename(new_name), where); }

void TextFile::OpenRead(Where where) { Check(TryOpenRead(), where); }

void TextFile::OpenCreate(Where where) { Check(TryOpenCreate(), where); }

void TextFile::OpenAppend(Where where) { Check(TryOpenAppend(), where); }

int TextFile::Close() {
  int failure = kOk;
  if (state_ == State::kWriting && used_ > 0) failure = HandOn();
  const int closed = host_->files.Close(handle_);
  handle_ = kNoHandle;
  state_ = State::kClosed;
  return failure != kOk ? failure : closed;
}

void TextFile::CloseFile(Where where) {
  Check(state_ == State::kClosed ? kFileNotOpen : Close(), where);
}

void TextFile::SetWindow(ByteView bytes) {
  window_ = bytes;
  taken_ = 0;
  // One search of the whole window: lines need not look for a Ctrl-Z each.
  const void* mark = bytes.empty() ? nullptr : std::memchr(bytes.data(), kCtrlZ, bytes.size());
  mark_ = mark != nullptr
              ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - bytes.data())
              : bytes.size();
}

ByteView TextFile::Unread(int* failure) {
  if (taken_ < window_.size()) return window_.subspan(taken_);
  if (host_at_end_) return ByteView();
  ByteView got;
  *failure = host_->files.ReadAhead(handle_, taken_, &got);
  if (*failure != kOk || got.empty()) {
    got = ByteView();
    host_at_end_ = true;
  }
  SetWindow(got);
  return window_;
}

ByteView TextFile::LookAhead(std::size_t count, Where where) {
  if (!Reading()) Check(kNotOpenForReading, where);
  count = std::min(count, kMaxReadAhead);
  if (window_.size() - taken_ < count && !host_at_end_) {
    ByteView got;
    Check(host_->files.FillReadAhead(handle_, taken_, count, &got), where);
    SetWindow(got);
    if (got.empty()) host_at_end_ = true;
  }
  return window_.subspan(taken_, std::min(count, mark_ - taken_));
}

void TextFile::TakeLfAfterCr(const Where& where) {
  // An LF right after the CR belongs to the line end.
  int failure = kOk;
  const ByteView after = Unread(&failure);
  if (!after.empty() && after[0] == kLf) ++taken_;
  Check(failure, where);
}

template <int N>
void TextFile::ReadLineInto(BoundedText<N>& line, Where where) {
  // Lines that an LF alone ends too have a reader of their own, off this path; it also stops
  // the read of a file that is not open for reading.
  if (state_ != State::kReading) return ReadLineEndedByLf(line, where);
  line.clear();
  int failure = kOk;
  // The line: up to CR, Ctrl-Z or the end of the file, its first N bytes kept. An LF is
  // data here. A Ctrl-Z ends the line and stays where it is.
  for (;;) {
    const ByteView unread = Unread(&failure);
    if (unread.empty()) {
      Check(failure, where);
      return;
    }
    const std::uint8_t* const begin = unread.data();
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(begin, kCr, unread.size()));
    const std::size_t before = cr != nullptr ? static_cast<std::size_t>(cr - begin) : unread.size();
    if (mark_ < taken_ + before) {
      const std::size_t kept = mark_ - taken_;
      line.Append(ByteView(begin, kept));
      taken_ = mark_;
      return;
    }
    line.Append(ByteView(begin, before));
    taken_ += before;
    if (cr != nullptr) {
      ++taken_;
      break;
    }
  }
  TakeLfAfterCr(where);
}

template <int N>
void TextFile::ReadLineEndedByLf(BoundedText<N>& line, const Where& where) {
  if (state_ != State::kReadingLfLines) Check(kNotOpenForReading, where);
  line.clear();
  int failure = kOk;
  // The line: up to CR, LF, Ctrl-Z or the end of the file, its first N bytes kept. A
  // Ctrl-Z ends the line and stays where it is.
  for (;;) {
    const ByteView unread = Unread(&failure);
    if (unread.empty()) {
      Check(failure, where);
      return;
    }
    const std::uint8_t* const begin = unread.data();
    const std::size_t before_mark = mark_ - taken_;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(begin, kLf, before_mark));
    std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - begin) : before_mark;
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(begin, kCr, end));
    if (cr != nullptr) end = static_cast<std::size_t>(cr - begin);
    line.Append(ByteView(begin, end));
    taken_ += end;
    if (cr != nullptr) {
      ++taken_;
      break;
    }
    if (lf != nullptr) {
      ++taken_;
      return;
    }
    if (end < unread.size()) return;  // at the Ctrl-Z
  }
  TakeLfAfterCr(where);
}

template void TextFile::ReadLineInto(Text& line, Where where);
template void TextFile::ReadLineInto(LongLine& line, Where where);

bool TextFile::AtEndOfWindow(const Where& where) {
  if (!Reading()) Check(kNotOpenForReading, where);
  int failure = kOk;
  const ByteView unread = Unread(&failure);
  Check(failure, where);
  return unread.empty() || unread[0] == kCtrlZ;
}

int TextFile::HandOn() {
  // Until the call returns, an end of the process takes the whole blocks as handed on.
  committed_ = used_ - used_ % kBlockSize;
  const int failure = host_->files.WriteRoom(handle_, used_, &room_, &committed_);
  used_ = committed_ = 0;
  return failure;
}

void TextFile::CollectAcrossRooms(ByteView bytes, const Where& where) {
  if (room_.empty() && !bytes.empty()) Check(HandOn(), where);  // the first room
  while (!bytes.empty()) {
    const std::size_t take = std::min(room_.size() - used_, bytes.size());
    std::memcpy(room_.data() + used_, bytes.data(), take);
    used_ += take;
    bytes = bytes.subspan(take);
    if (used_ < room_.size()) break;
    // A full room: its whole blocks are handed on, the block it ends in goes on in the next.
    std::array<std::uint8_t, kBlockSize> rest;
    const std::size_t whole = used_ - used_ % kBlockSize;
    const std::size_t kept = used_ - whole;
    std::memcpy(rest.data(), room_.data() + whole, kept);
    used_ = whole;
    Check(HandOn(), where);
    std::memcpy(room_.data(), rest.data(), kept);
    used_ = kept;
  }
}

void TextFile::WriteText(ByteView bytes, Where where) {
  if (state_ != State::kWriting) Check(kNotOpenForWriting, where);
  Collect(bytes, where);
  EndWrite(where);
}

void TextFile::WriteByte(std::uint8_t byte, Where where) { WriteText(ByteView(&byte, 1), where); }

void TextFile::WriteText(std::initializer_list<ByteView> pieces, Where where) {
  if (state_ != State::kWriting) Check(kNotOpenForWriting, where);
  for (const ByteView piece : pieces) Collect(piece, where);
  EndWrite(where);
}

void TextFile::WriteLine(std::initializer_list<ByteView> pieces, Where where) {
  static constexpr std::uint8_t kLineEnd[] = {kCr, kLf};
  if (state_ != State::kWriting) Check(kNotOpenForWriting, where);
  for (const ByteView piece : pieces) Collect(piece, where);
  Collect(ByteView(kLineEnd), where);
  EndWrite(where);
}

void TextFile::WriteLine(ByteView bytes, Where where) {
  static constexpr std::uint8_t kLineEnd[] = {kCr, kLf};
  if (state_ != State::kWriting) Check(kNotOpenForWriting, where);
  // Most lines fit the room with their line end: one copy, one test.
  if (bytes.size() + 2 < room_.size() - used_) {
    std::uint8_t* at = room_.data() + used_;
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    at[bytes.size()] = kCr;
    at[bytes.size() + 1] = kLf;
    used_ += bytes.size() + 2;
  } else {
    Collect(bytes, where);
    Collect(ByteView(kLineEnd), where);
  }
  EndWrite(where);
}

void TextFile::EndLine(Where where) {
  static constexpr std::uint8_t kLineEnd[] = {kCr, kLf};
  WriteText(ByteView(kLineEnd), where);
}

void TextFile::Check(int failure, const Where& where) { CheckFailure(*host_, failure, where); }

}  // namespace torvex
