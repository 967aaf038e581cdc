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
  if (handle_ != kNoHandle) host_->files.Close(handle_);
}

void TextFile::BindFile(ByteView name) {
  if (handle_ != kNoHandle) host_->files.Close(handle_);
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
  block_used_ = 0;
  block_next_ = 0;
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
    host_->files.Close(handle_);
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
  std::array<std::uint8_t, kBlockSize> tail{};
  int have = 0;
  while (have < size - start) {
    int got = 0;
    if (const int failure = files.Read(handle_, tail.data() + have, kBlockSize - have, &got);
        failure != kOk) {
      return failure;
    }
    if (got == 0) break;
    have += got;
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
  if (state_ == State::kWriting && block_used_ > 0) failure = HandOn();
  const int closed = host_->files.Close(handle_);
  handle_ = kNoHandle;
  state_ = State::kClosed;
  return failure != kOk ? failure : closed;
}

void TextFile::CloseFile(Where where) {
  Check(state_ == State::kClosed ? kFileNotOpen : Close(), where);
}

int TextFile::PeekByte(int* failure) {
  if (block_next_ < block_used_) return block_[block_next_];
  if (host_at_end_) return -1;
  int got = 0;
  *failure = host_->files.Read(handle_, block_.data(), kBlockSize, &got);
  block_next_ = 0;
  block_used_ = *failure == kOk ? got : 0;
  if (block_used_ == 0) {
    host_at_end_ = true;
    return -1;
  }
  return block_[0];
}

void TextFile::ReadLine(Text& line, Where where) {
  if (state_ != State::kReading) Check(kNotOpenForReading, where);
  line.clear();
  int failure = kOk;
  // The line: up to CR, Ctrl-Z, the end of the file or the capacity. An LF is data here.
  while (line.length() < kMaxLine) {
    const int next = PeekByte(&failure);
    if (next < 0 || next == kCr || next == kCtrlZ) break;
    const int run_end = std::min(block_used_, block_next_ + (kMaxLine - line.length()));
    int stop = block_next_;
    while (stop < run_end && block_[stop] != kCr && block_[stop] != kCtrlZ) ++stop;
    line.Append(ByteView(block_.data() + block_next_, stop - block_next_));
    block_next_ = stop;
  }
  // The rest of the line, through its CR; a Ctrl-Z stays where it is.
  for (;;) {
    const int next = PeekByte(&failure);
    if (next < 0 || next == kCtrlZ) {
      Check(failure, where);
      return;
    }
    ++block_next_;
    if (next == kCr) break;
  }
  if (PeekByte(&failure) == kLf) ++block_next_;
  Check(failure, where);
}

bool TextFile::AtEnd(Where where) {
  if (state_ != State::kReading) Check(kNotOpenForReading, where);
  int failure = kOk;
  const int next = PeekByte(&failure);
  Check(failure, where);
  return next < 0 || next == kCtrlZ;
}

int TextFile::HandOn() {
  const int failure = host_->files.Write(handle_, ByteView(block_.data(), block_used_));
  block_used_ = 0;
  return failure;
}

void TextFile::WriteText(ByteView bytes, Where where) {
  if (state_ != State::kWriting) Check(kNotOpenForWriting, where);
  while (!bytes.empty()) {
    const int take = std::min<int>(kBlockSize - block_used_, static_cast<int>(bytes.size()));
    std::memcpy(block_.data() + block_used_, bytes.data(), take);
    block_used_ += take;
    bytes = bytes.subspan(take);
    if (block_used_ == kBlockSize) Check(HandOn(), where);
  }
  if (device_ && block_used_ > 0) Check(HandOn(), where);
}

void TextFile::WriteByte(std::uint8_t byte, Where where) { WriteText(ByteView(&byte, 1), where); }

void TextFile::EndLine(Where where) {
  static constexpr std::uint8_t kLineEnd[] = {kCr, kLf};
  WriteText(ByteView(kLineEnd), where);
}

void TextFile::Check(int failure, const Where& where) { CheckFailure(*host_, failure, where); }

}  // namespace torvex
