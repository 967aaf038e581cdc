// Whole runs over logs assembled at random from the lines the conversion reacts to, with
// random bytes and line ends among them: every run must end normally, and the sanitizer
// build sees every path the pieces reach.
#include <gtest/gtest.h>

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
