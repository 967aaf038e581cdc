// The batches over a scripted host: how much each raw write takes, and where it is interrupted
// or fails, is set by the test, so the failures that real disks give only when full are shown
// on every host.
#include "platform/file_batches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "tests/support/bytes.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

constexpr HostFile kFile = 7;

/// One raw write's answer: take at most `most` bytes, or be interrupted, or fail.
struct WriteStep {
  std::size_t most = kBatchBytes;
  bool interrupted = false;
  Failure failure = kOk;
};

/// One host file in memory. Writes follow `script` while it lasts and then take everything.
struct ScriptedHost final : HostFileCalls {
  mutable std::string contents;
  mutable std::int64_t position = 0;
  mutable std::deque<WriteStep> script;
  mutable int writes = 0;
  std::size_t read_most = kBatchBytes;  // what one raw read gives at the most, as a pipe does
  mutable int reads = 0;

  HostTransfer Read(HostFile, bool, std::span<std::uint8_t> into) const override {
    ++reads;
    const std::size_t at = std::min(contents.size(), static_cast<std::size_t>(position));
    const std::size_t took = std::min({into.size(), read_most, contents.size() - at});
    std::memcpy(into.data(), contents.data() + at, took);
    position += static_cast<std::int64_t>(took);
    return {took, kOk, false};
  }
  HostTransfer Write(HostFile file, bool, ByteView bytes) const override {
    EXPECT_EQ(file, kFile);
    EXPECT_FALSE(bytes.empty());
    ++writes;
    WriteStep step;
    if (!script.empty()) {
      step = script.front();
      script.pop_front();
    }
    if (step.interrupted) return {0, kOk, true};
    if (step.failure != kOk) return {0, step.failure, false};
    const std::size_t took = std::min(step.most, bytes.size());
    const auto at = static_cast<std::size_t>(position);
    if (contents.size() < at + took) contents.resize(at + took);
    std::memcpy(contents.data() + at, bytes.data(), took);
    position += static_cast<std::int64_t>(took);
    return {took, kOk, false};
  }
  Failure SetPosition(HostFile, std::int64_t offset) const override {
    position = offset;
    return kOk;
  }
  Failure Size(HostFile, bool, std::int64_t* size) const override {
    *size = static_cast<std::int64_t>(contents.size());
    return kOk;
  }
  Failure Cut(HostFile, std::int64_t size, std::int64_t) const override {
    contents.resize(static_cast<std::size_t>(size));
    return kOk;
  }
  Failure Close(HostFile) const override { return kOk; }
};

TEST(FileBatchesTest, ShortInterruptedAndFailedWritesOfADiskFile) {
  struct Case {
    const char* shows;
    std::deque<WriteStep> script;
    int failure;          // what Close tells
    std::size_t reached;  // the bytes that reach the host
  };
  const Case cases[] = {
      {"taken in pieces", {{40}, {25}}, kOk, 100},
      {"interrupted, then taken", {{.interrupted = true}, {.interrupted = true}}, kOk, 100},
      {"a piece, then nothing: full", {{40}, {0}}, kDiskFull, 40},
      {"a piece, then the host's failure", {{40}, {.failure = kWriteFault}}, kWriteFault, 40},
  };
  const std::string handed(100, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    ScriptedHost host;
    host.script = c.script;
    FileBatches files(host);
    const FileHandle handle = files.FreeHandle();
    files.Take(handle, kFile, /*standard=*/false, /*device=*/false, 0);
    ASSERT_EQ(files.Write(handle, Bytes(handed)), kOk);
    EXPECT_EQ(host.writes, 0) << "gathered, not yet written";
    EXPECT_EQ(files.Close(handle), c.failure);
    EXPECT_EQ(host.contents, handed.substr(0, c.reached));
  }
}

TEST(FileBatchesTest, AfterAFullDiskTheNextBytesGoWhereTheHostStands) {
  ScriptedHost host;
  host.script = {{40}, {0}};
  FileBatches files(host);
  files.Take(0, kFile, false, false, 0);
  ASSERT_EQ(files.Write(0, Bytes(std::string(100, 'x'))), kOk);
  EXPECT_EQ(files.Seek(0, 0), kDiskFull);
  ASSERT_EQ(files.Write(0, Bytes("end")), kOk);
  std::int64_t size = 0;
  EXPECT_EQ(files.Size(0, &size), kOk);
  EXPECT_EQ(size, 43) << "the lost rest of the batch is not counted";
  EXPECT_EQ(files.Close(0), kOk);
  EXPECT_EQ(host.contents, std::string(40, 'x') + "end");
}

TEST(FileBatchesTest, ADeviceTakesEveryWriteAtOnce) {
  ScriptedHost host;
  host.script = {{3}, {.interrupted = true}, {2}};
  FileBatches files(host);
  files.Take(0, kFile, false, /*device=*/true, 0);
  ASSERT_EQ(files.Write(0, Bytes("abcdefg")), kOk);
  EXPECT_EQ(host.contents, "abcdefg");
  std::span<std::uint8_t> room;
  ASSERT_EQ(files.WriteRoom(0, 0, &room, nullptr), kOk);
  EXPECT_EQ(room.size(), kBatchBytes);
  std::memcpy(room.data(), "hij", 3);
  host.script = {{0}};
  EXPECT_EQ(files.WriteRoom(0, 3, &room, nullptr), kWriteFault) << "a device that takes nothing";
}

TEST(FileBatchesTest, SizeCountsGatheredBytesButNotAPositionBeyondTheEnd) {
  ScriptedHost host;
  host.contents = "abcdef";
  FileBatches files(host);
  files.Take(0, kFile, false, false, 0);
  ASSERT_EQ(files.Seek(0, 10), kOk);
  std::int64_t size = 0;
  EXPECT_EQ(files.Size(0, &size), kOk);
  EXPECT_EQ(size, 6) << "a seek beyond the end lengthens nothing";
  ASSERT_EQ(files.Write(0, Bytes("!")), kOk);
  EXPECT_EQ(files.Size(0, &size), kOk);
  EXPECT_EQ(size, 11) << "the gathered byte goes to position 10";
}

TEST(FileBatchesTest, WritingAfterReadingAheadPutsTheHostBackWhereTheReaderStands) {
  ScriptedHost host;
  host.contents = "abcdef";
  FileBatches files(host);
  files.Take(0, kFile, false, false, 0);
  ByteView view;
  ASSERT_EQ(files.ReadAhead(0, 0, &view), kOk);
  EXPECT_EQ(Str(view), "abcdef");
  ASSERT_EQ(files.ReadAhead(0, 3, &view), kOk);
  EXPECT_EQ(Str(view), "def");
  ASSERT_EQ(files.Write(0, Bytes("XY")), kOk);
  EXPECT_EQ(files.Close(0), kOk);
  EXPECT_EQ(host.contents, "abcXYf");
}

// Filling the read-ahead gathers short reads until the bytes wanted are there, 64 KiB at the
// most, and takes none of them: the reader still finds them all.
TEST(FileBatchesTest, FillingTheReadAheadGathersShortReadsAndConsumesNothing) {
  ScriptedHost host;
  for (int i = 0; host.contents.size() < kBatchBytes + 5000; ++i)
    host.contents += std::to_string(i);
  host.read_most = 1000;
  FileBatches files(host);
  files.Take(0, kFile, false, /*device=*/true, 0);
  ByteView view;
  ASSERT_EQ(files.FillReadAhead(0, 0, 2500, &view), kOk);
  EXPECT_EQ(host.reads, 3);
  EXPECT_EQ(Str(view), host.contents.substr(0, 3000));
  ASSERT_EQ(files.ReadAhead(0, 10, &view), kOk);
  EXPECT_EQ(Str(view), host.contents.substr(10, 2990)) << "ReadAhead reads nothing more";
  EXPECT_EQ(host.reads, 3);
  // More than the buffer holds is asked for: 64 KiB of it, behind the bytes already taken.
  ASSERT_EQ(files.FillReadAhead(0, 0, 1 << 20, &view), kOk);
  EXPECT_EQ(Str(view), host.contents.substr(10, kMaxReadAhead));
  ASSERT_EQ(files.ReadAhead(0, view.size(), &view), kOk);
  EXPECT_EQ(Str(view), host.contents.substr(10 + kMaxReadAhead, 1000));
  // At the end of the file the fill gives what is left.
  ASSERT_EQ(files.FillReadAhead(0, 0, kMaxReadAhead, &view), kOk);
  EXPECT_EQ(Str(view), host.contents.substr(10 + kMaxReadAhead));
  ASSERT_EQ(files.ReadAhead(0, view.size(), &view), kOk);
  EXPECT_TRUE(view.empty());
}

TEST(FileBatchesTest, AllHandlesInUseAndClosedHandles) {
  ScriptedHost host;
  FileBatches files(host);
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    ASSERT_EQ(files.FreeHandle(), i);
    files.Take(i, kFile, /*standard=*/i == 0, false, 0);
  }
  EXPECT_EQ(files.FreeHandle(), kNoHandle);
  HostFile file = 0;
  EXPECT_FALSE(files.NamedHostFile(0, &file)) << "the standard input or output";
  EXPECT_TRUE(files.NamedHostFile(1, &file));
  EXPECT_EQ(file, kFile);
  EXPECT_EQ(files.Close(5), kOk);
  EXPECT_EQ(files.FreeHandle(), 5);
  std::int64_t size = 0;
  ByteView view;
  EXPECT_EQ(files.Close(5), kFileNotOpen);
  EXPECT_EQ(files.Size(5, &size), kFileNotOpen);
  EXPECT_EQ(files.ReadAhead(kMaxOpenFiles, 0, &view), kFileNotOpen);
  EXPECT_EQ(files.Write(-1, Bytes("x")), kFileNotOpen);
}

}  // namespace
}  // namespace torvex
