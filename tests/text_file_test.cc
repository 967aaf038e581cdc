#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error_stop.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"

namespace torvex {
namespace {

using testing::ExitCodeOf;
using testing::FakeHost;
using testing::Str;

std::vector<std::string> read_all_lines(FakeHost& fake, const std::string& content) {
  fake.files.File("C:\\IN.LOG") = content;
  TextFile in(fake.host);
  in.BindFile(Text("IN.LOG"));
  in.OpenRead();
  std::vector<std::string> lines;
  Text line;
  while (!in.AtEnd()) {
    in.ReadLine(line);
    lines.push_back(Str(line));
  }
  in.CloseFile();
  return lines;
}

TEST(TextFileTest, LinesEndAtCrCrLfCtrlZOrTheEnd) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string content;
    Lines lines;
  } cases[] = {
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"ab\ncd\r\n", {"ab\ncd"}},  // a lone LF belongs to the line
      {"ab\rcd", {"ab", "cd"}},
      {"ab\r\r\n", {"ab", ""}},
      {"ab\n\r\n", {"ab\n"}},
      {std::string(300, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
      {std::string(255, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
      {"ab\r\n\x1a"
       "cd\r\n",
       {"ab"}},
      {"ab\x1a\r\ncd", {"ab"}},
      {"ab", {"ab"}},
      {"", {}},
      {"\x1a", {}},
      {"\r\n", {""}},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    EXPECT_EQ(read_all_lines(fake, c.content), c.lines) << ::testing::PrintToString(c.content);
  }
}

// A log whose lines end in LF: looked at first (64 KiB in one view), then read with LF
// ending lines, across the end of that view into the fake's reads of 61 bytes. CR LF and a
// CR alone still end lines, a line still loses what lies beyond 255 bytes, and a Ctrl-Z
// still ends the file.
TEST(TextFileTest, LfEndsLinesAcrossTheLookAheadAndAfterIt) {
  std::vector<std::string> lines;
  std::string content;
  for (int i = 0; content.size() < kMaxReadAhead - 200; ++i) {
    lines.push_back("line " + std::to_string(i) + std::string(i % 70, '.'));
    content += lines.back() + "\n";
  }
  lines.push_back(std::string(kMaxReadAhead - 101 - content.size(), 'f'));
  content += lines.back() + "\n";
  ASSERT_EQ(content.size(), kMaxReadAhead - 100);
  content += std::string(300, 'y') + "\n";  // across the end of the look-ahead, cut
  lines.push_back(std::string(255, 'y'));
  for (int i = 0; i < 40; ++i) {
    lines.push_back("after " + std::to_string(i) + std::string(i * 3, ':'));
    content += lines.back() + "\n";
  }
  content +=
      "crlf\r\ncr\rlf\n\nlast\x1a"
      "behind\n";
  for (const char* line : {"crlf", "cr", "lf", "", "last"}) lines.push_back(line);

  FakeHost fake;
  fake.files.File("C:\\IN.LOG") = content;
  TextFile in(fake.host);
  in.BindFile(Text("IN.LOG"));
  in.OpenRead();
  EXPECT_EQ(in.LookAhead(kMaxReadAhead).size(), kMaxReadAhead);
  EXPECT_EQ(Str(in.LookAhead(12)), "line 0\nline ");  // nothing was consumed
  in.EndLinesAtLf();
  std::vector<std::string> read;
  Text line;
  while (!in.AtEnd()) {
    in.ReadLine(line);
    read.push_back(Str(line));
  }
  in.ReadLine(line);
  EXPECT_TRUE(line.empty());
  in.CloseFile();
  EXPECT_EQ(read, lines);
}

TEST(TextFileTest, LinesLongerThanABlockAndRunsAcrossBlocks) {
  // CR and LF split across a block boundary, and a line that spans three blocks.
  FakeHost fake;
  const std::string first(127, 'a');
  const std::string second(200, 'b');
  EXPECT_EQ(read_all_lines(fake, first + "\r\n" + second + "\r\nc"),
            (std::vector<std::string>{first, second, "c"}));
}

TEST(TextFileTest, NothingBehindACtrlZIsRead) {
  FakeHost fake;
  fake.files.File("C:\\IN.LOG") =
      "ab\r\n\x1a"
      "cd\r\n";
  TextFile in(fake.host);
  in.BindFile(Text("IN.LOG"));
  in.OpenRead();
  Text line;
  in.ReadLine(line);
  EXPECT_TRUE(in.AtEnd());
  for (int i = 0; i < 3; ++i) {
    in.ReadLine(line);
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(TextFileTest, WritingGivesCrLfAndHandsOnWholeBlocks) {
  const std::string written = "abc\r\n" + std::string(200, 'x');
  // A line and 200 bytes: one whole block and part of the next, in a room of 256.
  const auto write_start = [](TextFile& out) {
    out.BindFile(Text("OUT.MES"));
    out.OpenCreate();
    out.WriteText("abc");
    out.EndLine();
    out.WriteText(Text(std::string(200, 'x')));
  };
  {
    // Blocks are collected in the file system's room; the whole ones count as handed on, so
    // an end of the process writes them and drops the part of a block behind them.
    FakeHost fake;
    TextFile out(fake.host);
    write_start(out);
    EXPECT_EQ(fake.files.File("C:\\OUT.MES"), "");  // still in the room
    fake.files.FlushHandedOn();
    EXPECT_EQ(fake.files.File("C:\\OUT.MES"), written.substr(0, 128));
  }
  FakeHost fake;
  TextFile out(fake.host);
  write_start(out);
  // The room fills within this write: its blocks go to the file at once.
  out.WriteText(Text(std::string(100, 'y')));
  EXPECT_EQ(fake.files.File("C:\\OUT.MES"), (written + std::string(100, 'y')).substr(0, 256));
  out.WriteByte('!');
  out.CloseFile();
  EXPECT_EQ(fake.files.File("C:\\OUT.MES"), written + std::string(100, 'y') + "!");
}

TEST(TextFileTest, ADeviceTakesEveryWriteAtOnce) {
  FakeHost fake;
  TextFile out(fake.host);
  out.BindFile(Text(""));
  out.OpenCreate();
  EXPECT_TRUE(out.is_device());
  out.WriteText("abc");
  EXPECT_EQ(fake.files.standard_output, "abc");
  out.EndLine();
  EXPECT_EQ(fake.files.standard_output, "abc\r\n");
  out.CloseFile();
}

TEST(TextFileTest, AppendCutsAtACtrlZInTheLastBlock) {
  const struct {
    std::string before, after;
  } cases[] = {
      {"xyz\x1a" + std::string(20, 'q'), "xyzNEW"},
      {"a\x1a" + std::string(200, 'b'), "a\x1a" + std::string(200, 'b') + "NEW"},
      {"ab\x1a\x1a", "abNEW"},
      {"", "NEW"},
      {"plain", "plainNEW"},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    fake.files.File("C:\\OUT.MES") = c.before;
    TextFile out(fake.host);
    out.BindFile(Text("OUT.MES"));
    ASSERT_EQ(out.TryOpenAppend(), kOk);
    out.WriteText("NEW");
    out.CloseFile();
    EXPECT_EQ(fake.files.File("C:\\OUT.MES"), c.after) << ::testing::PrintToString(c.before);
  }
}

TEST(TextFileTest, ReportedOpensGiveTheFailureAndLeaveTheFileClosed) {
  FakeHost fake;
  fake.files.File("C:\\LOCKED.MES") = "x";
  fake.files.read_only.insert("C:\\LOCKED.MES");
  fake.files.directories.insert("C:\\DIR");
  TextFile file(fake.host);
  EXPECT_EQ(file.TryOpenRead(), kFileNotBound);
  file.BindFile(Text("MISSING.LOG"));
  EXPECT_EQ(file.TryOpenRead(), kFileNotFound);
  EXPECT_EQ(file.TryOpenAppend(), kFileNotFound);
  file.BindFile(Text("LOCKED.MES"));
  EXPECT_EQ(file.TryOpenCreate(), kAccessDenied);
  EXPECT_EQ(file.TryOpenRead(), kOk);  // a read-only file reads
  file.BindFile(Text("DIR"));
  EXPECT_EQ(file.TryOpenRead(), kAccessDenied);
  EXPECT_FALSE(file.is_open());
  file.BindFile(Text("NODIR\\X.LOG"));
  EXPECT_EQ(file.TryOpenCreate(), kPathNotFound);
}

// A checked operation that fails ends the run with the report on the standard output and
// the failure number as the exit code.
TEST(TextFileTest, CheckedFailuresStopWithTheReport) {
  const struct {
    const char* what;
    int failure;
    void (*run)(TextFile&);
  } cases[] = {
      {"open of a missing file", 2,
       [](TextFile& f) {
         f.BindFile(Text("NONE.LOG"));
         f.OpenRead();
       }},
      {"open of an unbound file", 102, [](TextFile& f) { f.OpenRead(); }},
      {"close of a closed file", 103,
       [](TextFile& f) {
         f.BindFile(Text("A"));
         f.CloseFile();
       }},
      {"read of a closed file", 104,
       [](TextFile& f) {
         Text t;
         f.ReadLine(t);
       }},
      {"end test on a file open for writing", 104,
       [](TextFile& f) {
         f.BindFile(Text("A"));
         f.OpenCreate();
         f.AtEnd();
       }},
      {"write to a file open for reading", 105,
       [](TextFile& f) {
         f.BindFile(Text("A"));
         f.OpenCreate();
         f.CloseFile();
         f.OpenRead();
         f.EndLine();
       }},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    TextFile file(fake.host);
    EXPECT_EQ(ExitCodeOf([&] { c.run(file); }), c.failure) << c.what;
    const std::string expected_start = "Runtime error " + std::string(c.failure < 100 ? "00" : "") +
                                       std::to_string(c.failure) + " at ";
    EXPECT_EQ(fake.process.standard_output.rfind(expected_start, 0), 0u)
        << fake.process.standard_output;
    EXPECT_NE(fake.console.events.find("[finish]"), std::string::npos) << c.what;
  }
}

TEST(TextFileTest, AFullDiskFailsTheWriteThatCompletesTheBlock) {
  FakeHost fake;
  fake.files.space_left = 200;
  TextFile out(fake.host);
  out.BindFile(Text("OUT.MES"));
  out.OpenCreate();
  out.WriteText(Text(std::string(250, 'x')));  // one block handed on, 122 bytes collected
  EXPECT_EQ(ExitCodeOf([&] { out.WriteText("0123456789"); }), 101);
  // The disk took what fitted of the second block; the collected rest is lost.
  EXPECT_EQ(fake.files.File("C:\\OUT.MES"), std::string(200, 'x'));
  EXPECT_EQ(fake.process.standard_output.substr(0, 21), "Runtime error 101 at ");
}

// Every file call of a whole copy is made to fail in turn: each run must end cleanly, either
// through the run-time error stop with the injected failure or by completing.
TEST(TextFileTest, EveryFailedCallOfACopyEndsInTheReport) {
  for (int fail_at = 1;; ++fail_at) {
    FakeHost fake;
    fake.files.File("C:\\IN.LOG") = std::string(300, 'a') + "\r\nb\r\n" + std::string(150, 'c');
    fake.files.fail_at = fail_at;
    const int code = ExitCodeOf([&] {
      TextFile in(fake.host);
      TextFile out(fake.host);
      in.BindFile(Text("IN.LOG"));
      in.OpenRead();
      out.BindFile(Text("OUT.MES"));
      out.OpenCreate();
      Text line;
      while (!in.AtEnd()) {
        in.ReadLine(line);
        out.WriteText(line);
        out.EndLine();
      }
      out.CloseFile();
      in.CloseFile();
    });
    if (fake.files.calls < fail_at) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(fake.files.File("C:\\OUT.MES"),
                std::string(255, 'a') + "\r\nb\r\n" + std::string(150, 'c') + "\r\n");
      break;
    }
    EXPECT_EQ(code, fake.files.fault) << "call " << fail_at;
    EXPECT_EQ(fake.process.standard_output,
              "Runtime error 152 at " + fake.process.standard_output.substr(21, 9) + ".\r\n");
  }
}

TEST(RuntimeErrorTest, ReportNamesFailureAndPlace) {
  EXPECT_EQ(Str(RuntimeErrorReport(2, {3, 0x41})), "Runtime error 002 at 0003:0041.\r\n");
  EXPECT_EQ(Str(RuntimeErrorReport(101, {0x1A, 0xBEEF})), "Runtime error 101 at 001A:BEEF.\r\n");
}

TEST(RuntimeErrorTest, CheckSiteNumbersTheSourceFile) {
  // The number comes from the path's trailing components, whatever directory holds them.
  EXPECT_EQ(SourceFileNumber("/home/me/torvex/runtime/text_file.cc"), 3);
  EXPECT_EQ(SourceFileNumber("convert/line_reader.cc"), 8);
  EXPECT_EQ(SourceFileNumber("/x/mytext/text_file.cc"), 0);
  EXPECT_EQ(SourceFileNumber("/x/tests/text_file_test.cc"), 0);
  const CheckSite here = CheckSiteOf(std::source_location::current());
  EXPECT_EQ(here.line, __LINE__ - 1);
}

}  // namespace
}  // namespace torvex
