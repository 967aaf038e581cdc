// The console's batches over a scripted output: how much each raw write takes, and where it
// is interrupted or fails, is set by the test, so what a real pipe or terminal does only when
// it stalls or goes away is shown on every host.
#include "platform/console_batches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/break.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

/// One raw write's answer: take at most `most` bytes, or be interrupted, or fail.
struct WriteStep {
  std::size_t most = SIZE_MAX;
  bool interrupted = false;
  Failure failure = kOk;
  bool gone = false;
  bool broken = false;  // the user's break comes while the write waits, and cuts it short
  bool timed = false;   // the terminal's deadline comes while the write waits
};

/// The output in memory. Writes follow `script` while it lasts and then take everything.
struct ScriptedOutput final : ConsoleOutput {
  std::string taken;
  std::deque<WriteStep> script;
  std::vector<std::size_t> offered;  // the size of every write's bytes
  int writes_within = 0;
  ConsoleDeadline deadline{};

  ConsoleTransfer Write(ByteView bytes) override {
    EXPECT_FALSE(bytes.empty());
    offered.push_back(bytes.size());
    WriteStep step;
    if (!script.empty()) {
      step = script.front();
      script.pop_front();
    }
    if (step.broken) RaiseBreak();
    if (step.timed) RaiseDeadline();
    if (step.interrupted) return {.interrupted = true};
    if (step.failure != kOk) return {.failure = step.failure, .gone = step.gone};
    const std::size_t took = std::min(step.most, bytes.size());
    taken += Str(bytes.first(took));
    return {.took = took};
  }
  ConsoleTransfer WriteWithin(ByteView bytes, ConsoleDeadline until) override {
    ++writes_within;
    deadline = until;
    return Write(bytes);
  }
};

/// Shows each byte as three: "<" and ">" around it; a lone lead byte as "#". It writes its
/// slack full of "~", which must never go out.
struct BracketForm final : ConsoleTextForm {
  std::size_t Growth() const override { return 3; }
  std::size_t Put(ByteView characters, std::uint8_t* out) override {
    for (const std::uint8_t byte : characters) {
      *out++ = '<';
      *out++ = byte;
      *out++ = '>';
    }
    std::memset(out, '~', kFormSlack);
    return 3 * characters.size();
  }
  std::size_t PutLoneLead(std::uint8_t, std::uint8_t* out) override {
    std::memset(out, '~', 1 + kFormSlack);
    *out = '#';
    return 1;
  }
};

TEST(ConsoleBatchesTest, AHandOnTakesWhatTheOutputTakesPartByPart) {
  ScriptedOutput output;
  output.script = {{.most = 3}, {.interrupted = true}, {.most = 1}, {}};
  ConsoleBatches batches(output);
  batches.PutText(Bytes("line of text"));
  batches.PutLineEnd();
  EXPECT_TRUE(batches.Waiting());
  EXPECT_EQ(output.taken, "");  // nothing before the hand-on
  EXPECT_EQ(batches.HandOn(), kOk);
  EXPECT_FALSE(batches.Waiting());
  EXPECT_EQ(output.taken, "line of text\r\n");
  EXPECT_EQ(output.offered, (std::vector<std::size_t>{14, 11, 11, 10}));
}

TEST(ConsoleBatchesTest, ARefusedHandOnDropsTheBatchAndIsToldOnce) {
  const struct {
    const char* what;
    WriteStep refusal;
    int failure;
  } cases[] = {
      {"a write that fails", {.failure = kAccessDenied}, kAccessDenied},
      {"a write that takes nothing", {.most = 0}, kWriteFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedOutput output;
    output.script = {{.most = 2}, c.refusal};
    ConsoleBatches batches(output);
    // The batch fills: the hand-on that makes room fails, and the text goes on after it.
    batches.PutText(Bytes(std::string(ConsoleBatches::kBatchBytes, 'a') + "b"));
    EXPECT_EQ(batches.TakeFailure(), c.failure);
    EXPECT_EQ(batches.TakeFailure(), kOk);
    EXPECT_EQ(batches.Finish(), kOk);
    EXPECT_EQ(output.taken, "aab");  // the rest of the refused batch is gone
  }
}

TEST(ConsoleBatchesTest, ABatchNeverHoldsMoreThanItsSizeWhateverTheForm) {
  BracketForm form;
  ConsoleTextForm* const forms[] = {nullptr, &form};
  for (ConsoleTextForm* shown : forms) {
    SCOPED_TRACE(shown == nullptr ? "the text's own bytes" : "three bytes for each");
    ScriptedOutput output;
    ConsoleBatches batches(output);
    batches.SetForm(shown);
    std::string text, expected;
    for (std::size_t k = 0; k < 3 * ConsoleBatches::kBatchBytes + 7; ++k) {
      const char byte = static_cast<char>('a' + k % 26);
      text += byte;
      expected += shown == nullptr ? std::string(1, byte) : std::string{'<', byte, '>'};
    }
    // In pieces that end inside a pair and in one piece: "\x82" leads, and takes the "A".
    batches.PutText(Bytes(text.substr(0, 1000)));
    batches.PutText(Bytes(text.substr(1000) + "\x82"));
    batches.PutText(Bytes("A"));
    expected += shown == nullptr ? "\x82"
                                   "A"
                                 : "<\x82><A>";
    EXPECT_EQ(batches.Finish(), kOk);
    EXPECT_EQ(output.taken, expected);
    for (const std::size_t size : output.offered) EXPECT_LE(size, ConsoleBatches::kBatchBytes);
  }
}

TEST(ConsoleBatchesTest, ALeadByteThatEndsATextWaitsForItsSecondByte) {
  BracketForm form;
  const struct {
    const char* what;
    bool shown;  // in the bracket form
    std::vector<std::string> texts;
    bool line_end;
    std::string taken;
    int column;
  } cases[] = {
      {"the next text brings it", false, {"A\x82", "\x67Z"}, false, "A\x82\x67Z", 5},
      {"an empty text does not", false, {"A\x82", "", "\x67"}, false, "A\x82\x67", 4},
      {"a line end puts it alone", false, {"A\x82"}, true, "A\x82\r\n", 1},
      {"so does the end", false, {"A\x82"}, false, "A\x82", 3},
      {"a pair of lead bytes is a character", false, {"\x82\x82"}, false, "\x82\x82", 3},
      {"alone, in its form", true, {"A\x82"}, false, "<A>#", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedOutput output;
    ConsoleBatches batches(output);
    if (c.shown) batches.SetForm(&form);
    for (const std::string& text : c.texts) batches.PutText(Bytes(text));
    if (c.line_end) batches.PutLineEnd();
    EXPECT_EQ(batches.Finish(), kOk);
    EXPECT_EQ(output.taken, c.taken);
    // The cursor counts the held byte once it goes out, alone or with its second byte.
    EXPECT_EQ(batches.cursor().column(), c.column);
  }
}

TEST(ConsoleBatchesTest, AfterTheDeadlineIsSetEveryHandOnIsBoundedAndEndsNoRun) {
  testing::FakeHost fake;
  ArmBreak(fake.host);
  ScriptedOutput output;
  output.script = {{.failure = kWriteFault, .gone = true}};
  ConsoleBatches batches(output);
  const ConsoleDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  batches.HandOnWithin(deadline);
  batches.PutText(Bytes("text"));
  EXPECT_EQ(batches.Finish(), kWriteFault);  // no break: the end after one is running
  EXPECT_EQ(output.writes_within, 1);
  EXPECT_EQ(output.deadline, deadline);
  EXPECT_EQ(fake.console.events, "");
}

// A write that waits on an output that takes nothing (a stopped terminal) is cut short by
// the break's signal: the run ends before any other write, the hand-on of a raised deadline
// included, could wait for good. Once no break is pending, the deadline is served.
TEST(ConsoleBatchesTest, ABreakThatCutsAWriteShortEndsTheRunBeforeAnotherWrite) {
  const struct {
    const char* what;
    WriteStep cut;
    bool deadline;  // the terminal's deadline was raised while the text was collected
  } cases[] = {
      {"before it moved a byte, a deadline raised", {.interrupted = true, .broken = true}, true},
      {"after it moved some bytes", {.most = 3, .broken = true}, false},
      {"after it moved some bytes, a deadline raised", {.most = 3, .broken = true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost fake;
    ArmBreak(fake.host);
    ScriptedOutput output;
    output.script = {c.cut};
    ConsoleBatches batches(output);
    int flushes = 0;
    SetDeadlineFlush([](void* count) { ++*static_cast<int*>(count); }, &flushes);
    batches.PutText(Bytes("text for a terminal"));
    if (c.deadline) RaiseDeadline();

    EXPECT_EQ(testing::ExitCodeOf([&] { static_cast<void>(batches.HandOn()); }), kBreakExitCode);
    EXPECT_EQ(output.offered.size(), 1u);
    EXPECT_EQ(flushes, 0);
    EXPECT_NE(fake.console.events.find("[finish promptly]"), std::string::npos);

    ArmBreak(fake.host);
    RaiseDeadline();
    PollBreak();
    EXPECT_EQ(flushes, 1);
    ClearDeadlineFlush(&flushes);
  }
}

TEST(ConsoleBatchesTest, ADeadlineThatComesDuringAHandOnWaitsForTheNextPoll) {
  // The deadline would hand on the very bytes being handed on, and a screen drawn from
  // inside its own drawing would draw its rows twice: it is served after the hand-on.
  for (const WriteStep cut :
       {WriteStep{.interrupted = true, .timed = true}, WriteStep{.most = 3, .timed = true}}) {
    ScriptedOutput output;
    output.script = {cut};
    ConsoleBatches batches(output);
    int flushes = 0;
    SetDeadlineFlush([](void* count) { ++*static_cast<int*>(count); }, &flushes);
    batches.PutText(Bytes("text for a terminal"));
    EXPECT_EQ(batches.HandOn(), kOk);
    EXPECT_EQ(output.taken, "text for a terminal");
    EXPECT_EQ(flushes, 0);
    PollBreak();
    EXPECT_EQ(flushes, 1);
    ClearDeadlineFlush(&flushes);
  }
}

TEST(ConsoleBatchesTest, AnOutputThatHasGoneAwayEndsTheRunAsABreakDoes) {
  testing::FakeHost fake;
  ArmBreak(fake.host);
  ScriptedOutput output;
  output.script = {{.failure = kWriteFault, .gone = true}};
  ConsoleBatches batches(output);
  batches.PutText(Bytes("text"));
  EXPECT_EQ(testing::ExitCodeOf([&] { static_cast<void>(batches.HandOn()); }), kBreakExitCode);
  EXPECT_NE(fake.console.events.find("[finish promptly]"), std::string::npos);
  EXPECT_FALSE(batches.Waiting());  // the bytes went with the failure, before the end began
}

}  // namespace
}  // namespace torvex
