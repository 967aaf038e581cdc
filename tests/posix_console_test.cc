#include "platform/unix/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/break.h"
#include "platform/posix/process.h"
#include "platform/posix/services.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_environment.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::ScopedEnvironment;

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// What reaches the read end of a descriptor, taken without waiting: only the bytes that the
// console has handed on so far.
std::string take_available(int fd) {
  std::string taken;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return taken;
    taken.append(chunk, static_cast<std::size_t>(got));
  }
}

class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    CloseReadEnd();
    ::close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  std::string Taken() { return take_available(fds_[0]); }
  void CloseReadEnd() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A console writing into a pipe, with the behaviour and window the test gives it.
struct Captured {
  Captured(ConsoleEncoding encoding, bool terminal, int columns = 80, int rows = 25)
      : console(pipe.write_end(), encoding, terminal, columns, rows) {}
  Pipe pipe;
  PosixConsole console;
};

constexpr ConsoleEncoding kSjis = ConsoleEncoding::kShiftJis;
constexpr ConsoleEncoding kUtf8 = ConsoleEncoding::kUtf8;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(PosixConsoleTest, ShiftJisTranscriptKeepsEveryByte) {
  Captured out(kSjis, false);
  const std::string text = "\x82\x67\x82\x6F A\xA5\xC3\xDE\\~\x1B\x07\x7F\x80\xFF";
  EXPECT_EQ(out.console.Write(Bytes(text)), kOk);
  EXPECT_EQ(out.console.EndLine(), kOk);
  static_cast<void>(out.console.Finish());
  EXPECT_EQ(out.pipe.Taken(), text + "\r\n");
}

TEST(PosixConsoleTest, Utf8ShowsTheCp932Characters) {
  const struct {
    std::string shift_jis;
    std::string utf8;
  } cases[] = {
      {"\x82\x67\x82\x6F", "\xEF\xBC\xA8\xEF\xBC\xB0"},          // ＨＰ
      {"\xA5\xC3\xDE", "\xEF\xBD\xA5\xEF\xBE\x83\xEF\xBE\x9E"},  // ･ﾃﾞ
      {"\x81\x40", "\xE3\x80\x80"},                              // full-width blank
      {"\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},          // 日本
      {"HP.LOG \\~", "HP.LOG \\~"},                              // 5Ch and 7Eh as in ASCII
      {"A\xFFZ", "A" + kReplacement + "Z"},                      // no character
      {"A\x85\x40Z", "A" + kReplacement + "Z"},                  // unassigned: one U+FFFD
      {"\x81\x20Z", kReplacement + "Z"},  // a lead byte takes the next byte with it
      {"A\x82", "A" + kReplacement},      // a lone lead byte before the line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift_jis);
    Captured out(kUtf8, false);
    EXPECT_EQ(out.console.Write(Bytes(c.shift_jis)), kOk);
    EXPECT_EQ(out.console.EndLine(), kOk);
    static_cast<void>(out.console.Finish());
    EXPECT_EQ(out.pipe.Taken(), c.utf8 + "\r\n");
  }
}

// What the host's converter itself makes of one character, U+FFFD when it has no form: the
// display's compiled table must give the same for every character.
std::string converted_by_iconv(const std::string& character) {
  const iconv_t converter = iconv_open("UTF-8", "CP932");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  char* in = const_cast<char*>(character.data());
  std::size_t in_left = character.size();
  char bytes[16];
  char* out = bytes;
  std::size_t out_left = sizeof bytes;
  const bool converted =
      iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
      in_left == 0;
  iconv_close(converter);
  return converted ? std::string(bytes, out) : kReplacement;
}

std::string hex(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[static_cast<std::uint8_t>(byte) >> 4];
    text += kDigits[static_cast<std::uint8_t>(byte) & 0xF];
  }
  return text;
}

TEST(PosixConsoleTest, Utf8GivesWhatTheConverterGivesForEveryCharacter) {
  // Every single byte and every pair of every lead byte (those the converter refuses too),
  // in one write each way.
  for (const bool terminal : {false, true}) {
    struct Shown {
      std::string character, utf8;
    };
    std::vector<Shown> characters;
    for (int byte = 0; byte < 256; ++byte) {
      const std::string character(1, static_cast<char>(byte));
      if (IsLeadByte(static_cast<std::uint8_t>(byte))) {
        for (int second = 0; second < 256; ++second) {
          const std::string pair = {static_cast<char>(byte), static_cast<char>(second)};
          const bool control = second < 0x20 || second == 0x7F;
          characters.push_back(
              {pair, converted_by_iconv(terminal && control ? pair.substr(0, 1) + "?" : pair)});
        }
      } else {
        const bool control = byte < 0x20 || byte == 0x7F;
        characters.push_back(
            {character, converted_by_iconv(terminal && control ? "?" : character)});
      }
    }
    std::string text;
    for (const Shown& shown : characters) text += shown.character;
    Captured out(kUtf8, terminal);
    std::string taken;
    for (std::size_t at = 0; at < text.size(); at += 1000) {
      // Pieces that split pairs too; the pipe is emptied as the console hands on.
      EXPECT_EQ(out.console.Write(Bytes(text.substr(at, 1000))), kOk);
      taken += out.pipe.Taken();
    }
    static_cast<void>(out.console.Finish());
    taken += out.pipe.Taken();
    // Character by character, so that a difference names the character.
    std::size_t at = 0;
    for (const Shown& shown : characters) {
      if (taken.compare(at, shown.utf8.size(), shown.utf8) != 0) {
        ADD_FAILURE() << "terminal " << terminal << ": " << hex(shown.character) << " shows as "
                      << hex(taken.substr(at, shown.utf8.size())) << ", not " << hex(shown.utf8);
        break;
      }
      at += shown.utf8.size();
    }
    EXPECT_EQ(at, taken.size()) << "terminal " << terminal;
  }
}

TEST(Utf8DisplayTest, WritesNoFurtherThanItsRoomAndSlack) {
  // The room is kMaxGrowth bytes a byte of text and kSlack more; the bytes behind it belong
  // to someone else ("Z", which none of these texts shows as). Texts that end in each kind of
  // character, and in the eight-byte copy.
  const std::string texts[] = {
      "A",
      "\x1B",
      "\xA5",
      "\xFF",
      "\x82\x60",
      "\x81\x20",
      "\x81\x7F",
      "ABCDEFGH",
      "ABCDEFGHI",
      "\x82\x60"
      "ABCDEFGH",
      "ABCDEFG\x82\x60",
  };
  for (const bool controls_as_question : {false, true}) {
    Utf8Display display;
    display.SetControlsAsQuestion(controls_as_question);
    for (const std::string& text : texts) {
      SCOPED_TRACE(hex(text));
      const std::size_t room = Utf8Display::kMaxGrowth * text.size() + Utf8Display::kSlack;
      std::vector<std::uint8_t> out(room + 16, 'Z');
      const std::size_t length = display.Convert(Bytes(text), out.data());
      EXPECT_LE(length, Utf8Display::kMaxGrowth * text.size());
      EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + room, out.end()),
                std::vector<std::uint8_t>(16, 'Z'));
    }
  }
}

TEST(Utf8DisplayTest, RecallingGivesWhatConvertingGives) {
  // Lines of a few kinds, as a console writes them, each with a part that changes: a number,
  // a name, a pair that changes the characters around it, a control byte, a lead byte that
  // takes a blank, lengths past what is remembered; texts of one length that differ in a
  // form of another length.
  std::mt19937 random(1994);
  const std::string parts[] = {"123",      "9",        "\x82\x60", "\x82\x60\x82",
                               "\x1B",     "\x81\x20", "\xA5",     "\xFF",
                               "ABCDEFGH", "",         "\x82"};
  const std::string fronts[] = {"\x81\x40\x8C\xBB\x8D\xDD ", "[", std::string(80, ' '), "\x94",
                                "\x82"};
  const std::string backs[] = {" \x94\xD4\x82\xCC", "]\x82\xCC", "", "\x81\x42",
                               std::string(120, 'x')};
  // One display through both settings: the forms remembered before another setting are not
  // used after it.
  Utf8Display recalling;
  for (const bool controls_as_question : {false, true, false}) {
    Utf8Display converting;
    converting.SetControlsAsQuestion(controls_as_question);
    recalling.SetControlsAsQuestion(controls_as_question);
    for (int line = 0; line <= 20000; ++line) {
      std::string text = fronts[random() % std::size(fronts)];
      for (int k = random() % 3; k >= 0; --k) text += parts[random() % std::size(parts)];
      text += backs[random() % std::size(backs)];
      // The first and the last text under each setting are one with a control byte.
      if (line == 0 || line == 20000) text = "[\x1B]";
      // Whole characters only, as the console gives them: a lead byte at the end takes one.
      std::size_t at = 0;
      while (at < text.size()) at += IsLeadByte(static_cast<std::uint8_t>(text[at])) ? 2 : 1;
      if (at > text.size()) text += "\x40";
      SCOPED_TRACE(hex(text));
      const std::size_t room = Utf8Display::kMaxGrowth * text.size() + Utf8Display::kSlack;
      std::vector<std::uint8_t> expected(room), got(room);
      expected.resize(converting.Convert(Bytes(text), expected.data()));
      got.resize(recalling.ConvertRecalling(Bytes(text), got.data()));
      ASSERT_EQ(got, expected);
    }
  }
}

TEST(PosixConsoleTest, SplitCharacterWaitsForItsSecondByte) {
  const struct {
    ConsoleEncoding encoding;
    std::string shown;
  } cases[] = {{kSjis, "\x82\x67"}, {kUtf8, "\xEF\xBC\xA8"}};
  for (const auto& c : cases) {
    Captured out(c.encoding, true);
    EXPECT_EQ(out.console.Write(Bytes("X\x82")), kOk);
    EXPECT_EQ(out.pipe.Taken(), "X");
    EXPECT_EQ(out.console.Write(Bytes("\x67Y")), kOk);
    EXPECT_EQ(out.pipe.Taken(), c.shown + "Y");
  }
}

TEST(PosixConsoleTest, LongTextGoesOutWhole) {
  Captured out(kUtf8, false);
  EXPECT_EQ(out.console.Write(Bytes(repeated("\xB1", 3000))), kOk);  // ｱ
  static_cast<void>(out.console.Finish());
  EXPECT_EQ(out.pipe.Taken(), repeated("\xEF\xBD\xB1", 3000));
}

TEST(PosixConsoleTest, ControlBytesShowAsQuestionMarksOnlyOnATerminal) {
  const std::string text = "A\x1B[2J\x07\x7F\tB\x82\x1B";
  const struct {
    ConsoleEncoding encoding;
    bool terminal;
    std::string shown;
  } cases[] = {
      {kSjis, true, "A?[2J???B\x82?\r\n"},
      {kUtf8, true, "A?[2J???B" + kReplacement + "\r\n"},
      {kSjis, false, text + "\r\n"},
      {kUtf8, false, "A\x1B[2J\x07\x7F\tB" + kReplacement + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "terminal " << c.terminal << " utf8 " << (c.encoding == kUtf8));
    Captured out(c.encoding, c.terminal);
    EXPECT_EQ(out.console.Write(Bytes(text)), kOk);
    EXPECT_EQ(out.console.EndLine(), kOk);
    static_cast<void>(out.console.Finish());
    EXPECT_EQ(out.pipe.Taken(), c.shown);
  }
}

TEST(PosixConsoleTest, CursorSequencesOnlyOnATerminal) {
  const struct {
    bool terminal;
    std::string by_text;
    std::string at_finish;
  } cases[] = {
      // At the end the cursor goes to the row below the text.
      {true, "\x1B[H\x1B[2J\x1B[?25l\x1B[3;5Hx", "\x1B[?25h\x1B[4;1H"},
      {false, "", "x"},  // a pipe takes the collected text at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    Captured out(kSjis, c.terminal);
    out.console.ClearScreen();
    out.console.HideCursor();
    out.console.PlaceCursor(5, 3);
    out.console.PlaceCursor(81, 1);  // outside the window: nothing
    out.console.PlaceCursor(1, 26);
    out.console.PlaceCursor(0, 1);
    EXPECT_EQ(out.console.Write(Bytes("x")), kOk);
    EXPECT_EQ(out.pipe.Taken(), c.by_text);
    out.console.ShowCursor();
    static_cast<void>(out.console.Finish());
    EXPECT_EQ(out.pipe.Taken(), c.at_finish);
  }
}

TEST(PosixConsoleTest, ATerminalIsLeftWithNoOldTailAndTheCursorBelowTheText) {
  // Each step: a placement (column, row; 0 for none), then text and whether a line end
  // follows. The window is 20 x 4.
  struct Step {
    int column, row;
    std::string text;
    bool line_end;
  };
  const struct {
    const char* what;
    bool clear;  // the screen is cleared first: the console knows where its text stands
    std::vector<Step> steps;
    std::string written;  // after the clearing sequence, if any
  } cases[] = {
      {"a shorter line over a longer one clears the tail; the cursor is already below",
       true,
       {{0, 0, "a longer notice", true}, {1, 1, "short", true}},
       "a longer notice\r\n\x1B[1;1Hshort\x1B[K\r\n"},
      {"an equal or longer line clears nothing",
       true,
       {{0, 0, "notice", true}, {1, 1, "NOTICE", true}, {1, 1, "notice 2", true}},
       "notice\r\n\x1B[1;1HNOTICE\r\n\x1B[1;1Hnotice 2\r\n"},
      {"the cursor goes below the lowest row written",
       true,
       {{1, 3, "notice", true}, {1, 1, "summary", true}},
       "\x1B[3;1Hnotice\r\n\x1B[1;1Hsummary\r\n\x1B[4;1H"},
      {"text on the last row is scrolled up by a line end",
       true,
       {{1, 4, "last", false}},
       "\x1B[4;1Hlast\x1B[4;1H\r\n"},
      {"before a clearing the console does not know the screen: nothing is added",
       false,
       {{0, 0, "a longer notice", true}, {1, 1, "short", false}},
       "a longer notice\r\n\x1B[1;1Hshort"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Captured out(kSjis, true, 20, 4);
    if (c.clear) out.console.ClearScreen();
    for (const Step& step : c.steps) {
      if (step.row != 0) out.console.PlaceCursor(step.column, step.row);
      EXPECT_EQ(out.console.Write(Bytes(step.text)), kOk);
      if (step.line_end) {
        EXPECT_EQ(out.console.EndLine(), kOk);
      }
    }
    EXPECT_EQ(out.console.Finish(), kOk);
    EXPECT_EQ(out.pipe.Taken(), (c.clear ? "\x1B[H\x1B[2J" : "") + c.written);
  }
}

TEST(PosixConsoleTest, FinishShowsAHiddenCursorOnce) {
  const struct {
    bool terminal;
    bool shown_before;
    std::string written;
  } cases[] = {
      {true, false, "\x1B[?25l\x1B[?25h"},
      {true, true, "\x1B[?25l\x1B[?25h"},
      {false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "terminal " << c.terminal << " shown " << c.shown_before);
    Captured out(kSjis, c.terminal);
    out.console.HideCursor();
    if (c.shown_before) out.console.ShowCursor();
    static_cast<void>(out.console.Finish());
    static_cast<void>(out.console.Finish());
    EXPECT_EQ(out.pipe.Taken(), c.written);
  }
}

TEST(PosixConsoleTest, FinishHandsOnAHeldLeadByte) {
  const struct {
    ConsoleEncoding encoding;
    std::string written;
  } cases[] = {{kSjis, "A\x82"}, {kUtf8, "A" + kReplacement}};
  for (const auto& c : cases) {
    Captured out(c.encoding, false);
    EXPECT_EQ(out.console.Write(Bytes("A\x82")), kOk);
    static_cast<void>(out.console.Finish());
    static_cast<void>(out.console.Finish());
    EXPECT_EQ(out.pipe.Taken(), c.written);
  }
}

TEST(PosixConsoleTest, APipeTakesTheTextInBatchesATerminalAtOnce) {
  for (const bool terminal : {true, false}) {
    Captured out(kSjis, terminal);
    EXPECT_EQ(out.console.Write(Bytes("line")), kOk);
    EXPECT_EQ(out.console.EndLine(), kOk);
    EXPECT_EQ(out.pipe.Taken(), terminal ? "line\r\n" : "") << terminal;
    const std::string more = repeated("z", PosixConsole::kBatchBytes + 100);
    EXPECT_EQ(out.console.Write(Bytes(more)), kOk);
    static_cast<void>(out.console.Finish());
    EXPECT_EQ(out.pipe.Taken(), terminal ? more : "line\r\n" + more);
  }
}

TEST(PosixConsoleTest, ATerminalGetsItsWritesTogetherWithinFiftyMilliseconds) {
  // In a child: the host's timer signal raises the deadline there.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        Captured out(kSjis, true);
        static_cast<void>(out.console.Write(Bytes("line")));
        static_cast<void>(out.console.EndLine());
        static_cast<void>(out.console.Write(Bytes("more")));
        const bool waiting = out.pipe.Taken().empty();
        ::usleep(80 * 1000);
        PollBreak();  // the poll after the deadline, as any file or console operation makes
        const bool handed_on = out.pipe.Taken() == "line\r\nmore";
        ::_exit(waiting && handed_on ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PosixConsoleTest, ATerminalDrawnAsAScreenGetsOnlyWhatTheLastStateChanged) {
  // A thousand progress lines on one row within one deadline: the terminal gets the clear,
  // then that row as the last line left it, the cursor and its hiding, and nothing before.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        Pipe pipe;
        PosixConsole console(pipe.write_end(), kSjis, true, 80, 25, nullptr, /*as_screen=*/true);
        console.ClearScreen();
        console.HideCursor();
        for (int number = 0; number < 1000; ++number) {
          console.PlaceCursor(1, 9);
          static_cast<void>(console.WriteLine(Bytes("progress " + std::to_string(number))));
        }
        const bool waiting = pipe.Taken().empty();
        ::usleep(80 * 1000);
        PollBreak();
        const bool drawn = pipe.Taken() == "\x1b[H\x1b[2J\x1b[9;1Hprogress 999\x1b[10;1H\x1b[?25l";
        // The end shows the cursor below the text.
        static_cast<void>(console.Finish());
        const bool ended = pipe.Taken() == "\x1b[?25h";
        ::_exit(waiting && drawn && ended ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PosixConsoleTest, WriteToAClosedPipeFails) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    Captured out(kSjis, true);
    out.pipe.CloseReadEnd();
    EXPECT_EQ(out.console.Write(Bytes("x")), kWriteFault);
    EXPECT_EQ(out.console.EndLine(), kWriteFault);
  }
  {
    // A pipe's text is collected: the refusal comes with the write that fills the batch.
    Captured out(kSjis, false);
    out.pipe.CloseReadEnd();
    EXPECT_EQ(out.console.Write(Bytes("x")), kOk);
    EXPECT_EQ(out.console.Write(Bytes(repeated("y", PosixConsole::kBatchBytes))), kWriteFault);
  }
  std::signal(SIGPIPE, previous);
}

TEST(PosixConsoleTest, ABatchThatCannotBeHandedOnFailsTheFinish) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Captured out(kSjis, false);
  out.pipe.CloseReadEnd();
  EXPECT_EQ(out.console.Write(Bytes("the whole transcript of a small run")), kOk);
  EXPECT_EQ(out.console.EndLine(), kOk);
  EXPECT_EQ(out.console.Finish(), kWriteFault);
  std::signal(SIGPIPE, previous);
}

TEST(PosixConsoleTest, AfterABreakAStalledOutputIsGivenUpAfterAboutASecond) {
  Captured out(kSjis, false);
  // Nobody reads the pipe: fill it, then collect a little more text.
  ::fcntl(out.pipe.write_end(), F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'f');
  while (::write(out.pipe.write_end(), chunk.data(), chunk.size()) > 0) {
  }
  ::fcntl(out.pipe.write_end(), F_SETFL, 0);
  EXPECT_EQ(out.console.Write(Bytes("waiting")), kOk);
  const auto start = std::chrono::steady_clock::now();
  out.console.FinishPromptly();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST(PosixConsoleTest, ATerminalThatHasGoneAwayEndsTheRunAsABreakDoes) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ::close(master);  // the line hangs up: writes to the terminal fail with EIO
  testing::FakeHost fake;
  ArmBreak(fake.host);
  {
    PosixConsole console(terminal, kSjis, true, 80, 25);
    EXPECT_EQ(testing::ExitCodeOf([&] { static_cast<void>(console.Write(Bytes("x"))); }), 255);
  }
  EXPECT_NE(fake.console.events.find("[finish promptly]"), std::string::npos);
  ::close(terminal);
}

// The cursor's cases in 80 x 25 run against every console (console_contract_test.cc); the
// window a terminal gives bounds it as well.
TEST(PosixConsoleTest, TheWindowItIsGivenBoundsTheCursor) {
  for (const ConsoleEncoding encoding : {kSjis, kUtf8}) {
    for (const bool terminal : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "terminal " << terminal << " utf8 " << (encoding == kUtf8));
      Captured small(encoding, terminal, 40, 10);
      small.console.PlaceCursor(3, 5);
      EXPECT_EQ(small.console.CursorRow(), 5);
      const int outside[][2] = {{41, 2}, {1, 11}, {0, 7}, {7, 0}};
      for (const auto& place : outside) small.console.PlaceCursor(place[0], place[1]);
      EXPECT_EQ(small.console.CursorRow(), 5);
      static_cast<void>(small.console.Write(Bytes(std::string(41, ' '))));  // 40 columns wide
      EXPECT_EQ(small.console.CursorRow(), 6);
      small.console.PlaceCursor(40, 10);
      EXPECT_EQ(small.console.CursorRow(), 10);
      static_cast<void>(
          small.console.Write(Bytes("x")));  // the last column of the last row was free
      EXPECT_EQ(small.console.CursorRow(), 10);
    }
  }
}

TEST(PosixConsoleTest, EncodingFromTheEnvironment) {
  const struct {
    const char* chosen;
    const char* locale;
    ConsoleEncoding encoding;
  } cases[] = {
      {"sjis", "C.UTF-8", kSjis}, {"Shift_JIS", "C.UTF-8", kSjis}, {"utf-8", "C", kUtf8},
      {"UTF8", "C", kUtf8},       {nullptr, "C.UTF-8", kUtf8},     {nullptr, "C", kSjis},
      {"", "C.UTF-8", kUtf8},  // empty counts as unset
      {"euc-jp", "C", kSjis},  // not a choice: the locale decides
  };
  ScopedEnvironment lc_ctype("LC_CTYPE", nullptr);
  ScopedEnvironment lang("LANG", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.chosen ? c.chosen : "(unset)") << " " << c.locale);
    ScopedEnvironment chosen("TORVEX_CONSOLE_ENCODING", c.chosen);
    ScopedEnvironment lc_all("LC_ALL", c.locale);
    EXPECT_EQ(ConsoleEncodingFromEnvironment(), c.encoding);
  }
}

// Points the standard output at `fd` for one scope.
class ScopedStandardOutput {
 public:
  explicit ScopedStandardOutput(int fd) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
  }
  ~ScopedStandardOutput() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(PosixConsoleTest, StandardIoTakesOverTheOutput) {
  Captured out(kSjis, true, 20, 25);
  Pipe standard;
  int switched = -1;
  int row = 0;
  {
    ScopedStandardOutput redirect(standard.write_end());
    out.console.HideCursor();
    static_cast<void>(out.console.Write(Bytes("a")));
    switched = out.console.UseStandardIo();
    // A pipe: control bytes pass and no sequences are written; the window is 80 wide.
    out.console.ClearScreen();
    static_cast<void>(out.console.Write(Bytes("\x1B" + std::string(79, ' '))));
    static_cast<void>(out.console.EndLine());
    row = out.console.CursorRow();
    out.console.HideCursor();
    static_cast<void>(out.console.Finish());
  }
  EXPECT_EQ(switched, kOk);
  EXPECT_EQ(out.pipe.Taken(), "\x1B[?25la\x1B[?25h");
  EXPECT_EQ(standard.Taken(), "\x1B" + std::string(79, ' ') + "\r\n");
  EXPECT_EQ(row, 2);
}

// Reads from a pseudo-terminal's master until `size` bytes came or a second passed.
std::string read_from_master(int master, std::size_t size) {
  std::string taken;
  while (taken.size() < size) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 1000) <= 0) break;
    taken += take_available(master);
  }
  return taken;
}

TEST(PosixConsoleTest, TerminalDecidesFromIsattyAndTerm) {
  const struct {
    const char* term;
    std::string written;
  } cases[] = {
      {"xterm", "\x1B[H\x1B[2J\x1B[?25l?" + std::string(99, ' ') + "\r\n\x1B[?25h"},
      {"dumb", "?" + std::string(99, ' ') + "\r\n"},
      {nullptr, "?" + std::string(99, ' ') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw{};
    ::tcgetattr(terminal, &raw);
    ::cfmakeraw(&raw);  // the line ends as written, no LF to CR LF on the way
    ::tcsetattr(terminal, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const winsize window{30, 100, 0, 0};
    ::ioctl(terminal, TIOCSWINSZ, &window);

    Captured out(kSjis, false);
    int row = 0;
    {
      ScopedEnvironment term("TERM", c.term);
      ScopedStandardOutput redirect(terminal);
      static_cast<void>(out.console.UseStandardIo());
      out.console.ClearScreen();
      out.console.HideCursor();
      static_cast<void>(
          out.console.Write(Bytes("\x1B" + std::string(99, ' '))));  // fills the 100 columns
      static_cast<void>(out.console.EndLine());
      row = out.console.CursorRow();
      static_cast<void>(out.console.Finish());
    }
    EXPECT_EQ(read_from_master(master, c.written.size()), c.written);
    EXPECT_EQ(row, 2);
    ::close(terminal);
    ::close(master);
  }
}

}  // namespace
}  // namespace torvex
