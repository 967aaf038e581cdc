#include "platform/posix/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/break.h"
#include "platform/posix/file_system.h"
#include "platform/posix/services.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_environment.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::ScopedEnvironment;
using testing::Str;

// argv as the host gives it; the strings live as long as the object.
struct Arguments {
  explicit Arguments(std::vector<std::string> given) : strings(std::move(given)) {
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings.size()); }
  char** argv() { return pointers.data(); }

  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// Each argument after the program name is one parameter, blanks inside it and all; the
// trimming and the cut are the shared rule's (process_rules_test.cc).
TEST(PosixProcessTest, EachArgumentIsOneParameter) {
  Arguments args(
      {"torvex", "A B", "  -K\t", "", "x\x83\x40y", "-Ologs\\\x83\x5c", "\x01z\x1f", " \t "});
  const PosixDriveMap drives = PosixDriveMap::Build(nullptr, "/home/me");
  PosixProcess process(args.argc(), args.argv(), drives);
  const std::vector<std::string> expected = {"A B", "-K", "x\x83\x40y", "-Ologs\\\x83\x5c", "z"};
  ASSERT_EQ(process.ParameterCount(), static_cast<int>(expected.size()));
  for (int i = 1; i <= process.ParameterCount(); ++i) {
    EXPECT_EQ(Str(process.ParameterText(i)), expected[i - 1]) << i;
  }
  EXPECT_EQ(Str(process.ParameterText(0)), "");
  EXPECT_EQ(Str(process.ParameterText(6)), "");
}

// A parameter holds a path whole; one longer than any path keeps more bytes than a path
// can have, so that it names no file.
TEST(PosixProcessTest, ParameterHoldsAPathWhole) {
  Arguments args({"torvex", "-O" + std::string(300, 'p') + " next", std::string(9000, 'q')});
  const PosixDriveMap drives = PosixDriveMap::Build(nullptr, "/home/me");
  PosixProcess process(args.argc(), args.argv(), drives);
  ASSERT_EQ(process.ParameterCount(), 2);
  EXPECT_EQ(Str(process.ParameterText(1)), "-O" + std::string(300, 'p') + " next");
  EXPECT_GT(process.ParameterText(2).length(), kMaxPath + 2);
}

TEST(PosixProcessTest, EnvironmentValues) {
  Arguments args({"torvex"});
  const PosixDriveMap drives = PosixDriveMap::Build("C=/home/me/pc98;D=/opt", "/home/me/pc98");
  PosixProcess process(args.argc(), args.argv(), drives);
  {
    ScopedEnvironment value("TORVEX_TEST_VALUE", std::string(300, 'v').c_str());
    EXPECT_EQ(Str(process.EnvironmentValue(Bytes("TORVEX_TEST_VALUE"))), std::string(300, 'v'));
  }
  {
    ScopedEnvironment unset("TORVEX_TEST_VALUE", nullptr);
    EXPECT_EQ(Str(process.EnvironmentValue(Bytes("TORVEX_TEST_VALUE"))), "");
  }
  {
    ScopedEnvironment path("PATH", "/usr/bin:/home/me/pc98/bin:/opt/x/");
    EXPECT_EQ(Str(process.EnvironmentValue(Bytes("PATH"))), "C:\\BIN;D:\\X");
  }
  {
    ScopedEnvironment path("PATH", nullptr);
    EXPECT_EQ(Str(process.EnvironmentValue(Bytes("PATH"))), "");
  }
}

TEST(PosixProcessTest, SourceDateEpochGivesItsUtcDate) {
  Arguments args({"torvex"});
  const PosixDriveMap drives = PosixDriveMap::Build(nullptr, "/home/me");
  PosixProcess process(args.argc(), args.argv(), drives);
  // Nine hours ahead of UTC: a local date would already be the next day.
  ScopedEnvironment zone("TZ", "JST-9");
  const struct {
    const char* epoch;
    int year, month, day;
  } cases[] = {
      {"946681200", 1999, 12, 31},   // 1999-12-31 23:00 UTC
      {"1798761599", 2026, 12, 31},  // the last second of 2026, UTC
  };
  for (const auto& c : cases) {
    ScopedEnvironment epoch("SOURCE_DATE_EPOCH", c.epoch);
    const Date date = process.TodayDate();
    EXPECT_EQ(date.year, c.year) << c.epoch;
    EXPECT_EQ(date.month, c.month) << c.epoch;
    EXPECT_EQ(date.day, c.day) << c.epoch;
  }
}

// Unset, or set to anything but digits alone, SOURCE_DATE_EPOCH leaves the local date.
TEST(PosixProcessTest, WithoutSourceDateEpochTheLocalDate) {
  Arguments args({"torvex"});
  const PosixDriveMap drives = PosixDriveMap::Build(nullptr, "/home/me");
  PosixProcess process(args.argc(), args.argv(), drives);
  for (const char* value : {static_cast<const char*>(nullptr), " 770774400", "+770774400"}) {
    ScopedEnvironment epoch("SOURCE_DATE_EPOCH", value);
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const Date date = process.TodayDate();
    // Around midnight the two readings may straddle a day; the year cannot be off by more.
    EXPECT_NEAR(date.year, local.tm_year + 1900, 1) << (value != nullptr ? value : "unset");
    EXPECT_NE(date.year, 1994);
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);
  }
}

// In a child: blocks reading a pipe that nobody writes, until a SIGINT arrives. Without
// SA_RESTART the read comes back, the break is polled and the run ends with 255.
void block_until_interrupted() {
  alarm(10);  // a read that never comes back ends the child by SIGALRM instead
  int ends[2];
  if (pipe(ends) != 0) _exit(1);
  dup2(ends[0], STDIN_FILENO);
  Arguments args({"torvex"});
  const PosixDriveMap drives = PosixDriveMap::Build(nullptr, "/");
  PosixFileSystem files(PosixDriveMap::Build(nullptr, "/"));
  testing::FakeConsole console;
  PosixProcess process(args.argc(), args.argv(), drives);
  Host host{files, console, process};
  InstallSignalHandlers();
  ArmBreak(host);
  const OpenResult input = files.Open(ByteView(), OpenMode::kRead);
  if (fork() == 0) {
    usleep(100 * 1000);
    kill(getppid(), SIGINT);
    _exit(0);
  }
  ByteView bytes;
  static_cast<void>(files.ReadAhead(input.handle, 0, &bytes));
  _exit(2);
}

TEST(PosixProcessTest, SignalEndsABlockedReadAsABreak) {
  EXPECT_EXIT(block_until_interrupted(), ::testing::ExitedWithCode(255), "");
}

TEST(PosixProcessTest, BrokenPipeAndFileSizeSignalsAreIgnored) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        raise(SIGPIPE);
        raise(SIGXFSZ);
        int ends[2];
        if (pipe(ends) != 0) _exit(1);
        close(ends[0]);
        const bool epipe = write(ends[1], "x", 1) < 0 && errno == EPIPE;
        _exit(epipe ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace torvex
