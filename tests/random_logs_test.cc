// Whole runs over logs assembled at random from the lines the conversion reacts to, with
// random bytes and line ends among them: every run must end normally, and the sanitizer
// build sees every path the pieces reach. The WindowOracle runs each log again with other read
// windows and write rooms: how the bytes arrive and leave must change none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::Str;

const std::vector<std::string>& log_pieces() {
  static const std::vector<std::string> pieces = {
      "001  [94/06/01 21:05]  ABC01234      Re:012 title",
      "999  [94/12/31 23:59]  DEF05678      RE: ^7",
      "1 2  [94/06/01 21:05]  abc",
      "0    [9",
      Str(Sjis<"☆ ＨＰ  ABC01234 たろうの部屋">()),
      Str(Sjis<"☆ ＨＰ">()),
      Str(Sjis<"＜＜　ＧＯコマンド　＞＞  (HP)">()),
      Str(Sjis<"：ABC01234">()),
      Str(Sjis<"：">()),
      "12 end of list",
      "ID (HP)   handle",
      "  ABC01234  taro",
      "HP>READNEW",
      "hp> move abc01234",
      "HP>BYE",
      "- ABC01234  MES(99):title 94/06/05 -",
      "-MES(-",
      "#3",
      "RE",
      "TORVEX",
      "",
      std::string(300, 'x'),
      std::string(255, '\x82'),
  };
  return pieces;
}

std::string random_log(std::mt19937& random) {
  const auto& pieces = log_pieces();
  static const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\x1a", ""};
  std::string log;
  const int lines = static_cast<int>(random() % 40);
  for (int i = 0; i < lines; ++i) {
    if (random() % 8 == 0) {
      for (int b = static_cast<int>(random() % 20); b > 0; --b) {
        log += static_cast<char>(random() % 256);
      }
    } else {
      log += pieces[random() % pieces.size()];
    }
    log += ends[random() % std::size(ends)];
  }
  return log;
}

// One run's whole outcome as the files, the console and the process show it.
struct Outcome {
  int code = 0;
  std::map<std::string, std::string> files;
  std::string transcript;
  std::string standard_output;
  bool operator==(const Outcome&) const = default;
};

Outcome run_with(const std::string& log, bool id_list, bool comments, std::size_t read_window,
                 std::size_t write_room) {
  testing::FakeHost fake;
  fake.files.read_window = read_window;
  fake.files.write_room = write_room;
  fake.files.File("C:\\HP.LOG") = log;
  if (id_list) {
    fake.files.File("C:\\ID.LST") = "ABC01234 taro\t\r\nDEF05678 " + std::string(30, 'h') + "\r\n";
  }
  if (comments) fake.process.parameters = {"-K"};
  Outcome outcome;
  outcome.code = testing::ExitCodeOf([&] { torvex::Run(fake.host); });
  outcome.files = fake.files.files;
  outcome.transcript = fake.console.transcript;
  outcome.standard_output = fake.process.standard_output;
  return outcome;
}

// Where the runs part: the first file, the console or the exit code that differs.
std::string first_difference(const Outcome& expected, const Outcome& actual) {
  if (expected.code != actual.code) {
    return "exit code " + std::to_string(expected.code) + " became " + std::to_string(actual.code);
  }
  if (expected.transcript != actual.transcript) return "the console transcript differs";
  if (expected.standard_output != actual.standard_output) return "the standard output differs";
  for (const auto& [path, bytes] : expected.files) {
    const auto found = actual.files.find(path);
    if (found == actual.files.end()) return path + " is missing";
    if (found->second != bytes) {
      std::size_t at = 0;
      while (at < bytes.size() && at < found->second.size() && bytes[at] == found->second[at]) ++at;
      return path + " differs from byte " + std::to_string(at);
    }
  }
  return actual.files.size() == expected.files.size() ? "" : "another file was left";
}

// The read windows and write rooms each log is run with again: a byte at a time, the default,
// a block, a small and a whole host read; the least room, an odd one and a large one.
constexpr std::size_t kWindows[] = {1, 61, 128, 4096, 65536};
constexpr std::size_t kRooms[] = {kMinRoom, 1000, 65536};

// Random logs, some of them grown past 64 KiB by repeating their lines, run with every window
// and room must leave the bytes the default leaves.
TEST(WindowOracle, EveryWindowAndRoomLeavesTheSameRun) {
  std::mt19937 random(19940605);
  for (int run = 0; run < 60; ++run) {
    std::string log = random_log(random);
    if (run % 6 == 0) {
      const std::string part = log.empty() ? std::string("x\r\n") : log;
      // Ctrl-Z would end the log before it grows; keep the repeats past the first.
      const std::string grown = part.substr(0, std::min(part.find('\x1a'), part.size()));
      while (!grown.empty() && log.size() < 70 * 1024) log = grown + log;
    }
    const bool id_list = run % 2 == 0;
    const bool comments = run % 3 == 0;
    const Outcome expected = run_with(log, id_list, comments, 61, kMinRoom);
    for (const std::size_t window : kWindows) {
      const std::size_t room = kRooms[(run + window) % std::size(kRooms)];
      const Outcome actual = run_with(log, id_list, comments, window, room);
      ASSERT_TRUE(actual == expected)
          << "read window " << window << ", write room " << room << ": "
          << first_difference(expected, actual) << "\nlog of " << log.size() << " bytes"
          << (log.size() < 2000 ? ": " + ::testing::PrintToString(log) : std::string());
    }
  }
}

TEST(RandomLogsTest, EveryRunEndsNormally) {
  std::mt19937 random(20261220);
  for (int run = 0; run < 300; ++run) {
    testing::FakeHost fake;
    const std::string log = random_log(random);
    fake.files.File("C:\\HP.LOG") = log;
    if (run % 2 == 0) {
      fake.files.File("C:\\ID.LST") =
          "ABC01234 taro\t\r\nDEF05678 " + std::string(30, 'h') + "\r\n";
    }
    if (run % 3 == 0) fake.process.parameters = {"-K"};
    const int code = testing::ExitCodeOf([&] { torvex::Run(fake.host); });
    ASSERT_EQ(code, 0) << ::testing::PrintToString(log) << fake.process.standard_output;
    const std::string& output = fake.files.File("C:\\HP.MES");
    // Every line the run writes is ended, the open second line of an entry included.
    ASSERT_TRUE(output.empty() || output.substr(output.size() - 2) == "\r\n")
        << ::testing::PrintToString(log);
  }
}

}  // namespace
}  // namespace torvex
