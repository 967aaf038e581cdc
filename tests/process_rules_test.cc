#include "platform/process_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/case_file.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

// Arguments as a host gives them, program name left out.
class ListedArguments final : public HostArguments {
 public:
  explicit ListedArguments(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  int ArgumentCount() override { return static_cast<int>(arguments_.size()); }
  ByteView ArgumentBytes(int index) override { return Bytes(arguments_.at(index - 1)); }

 private:
  std::vector<std::string> arguments_;
};

TEST(ProcessRulesTest, AnArgumentIsOneParameterTrimmedAtItsEnds) {
  const struct {
    std::string argument;
    std::string parameter;
  } cases[] = {
      {"A B", "A B"},  // a quoted argument keeps its blanks
      {" \t-IMy Logs\t ", "-IMy Logs"},
      {"  -K\t", "-K"},
      {"\x01z\x1f", "z"},
      {"x\x83\x40y", "x\x83\x40y"},
      {"-Ologs\\\x83\x5c", "-Ologs\\\x83\x5c"},  // 5Ch ending a double-byte character
      {"\x81\x40", "\x81\x40"},                  // the full-width blank is no control byte
      {"a\x7f", "a\x7f"},
      {"", ""},
      {" \t\r\n\x01 ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(ParameterOfArgument(Bytes(c.argument))), c.parameter)
        << testing::RenderBytes(c.argument);
  }
}

// A parameter holds "-O" and the longest path whole; one byte more is kept too, so that a
// longer argument stays longer than any path and names no file. The blanks in front are
// dropped before the cut, so they cannot push a path's end out of it.
TEST(ProcessRulesTest, AParameterHoldsAPathWhole) {
  const std::string longest = "-O" + std::string(kMaxPath, 'p');
  const struct {
    std::string argument;
    std::string parameter;
  } cases[] = {
      {longest, longest},
      {longest + "q", longest + "q"},
      {longest + "qr", longest + "q"},
      {std::string(9000, 'q'), std::string(kMaxPath + 3, 'q')},
      {std::string(3000, ' ') + longest + std::string(3000, '\t'), longest},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(ParameterOfArgument(Bytes(c.argument))), c.parameter) << c.argument.size();
  }
}

TEST(ProcessRulesTest, EmptyArgumentsAreNoParametersAndAnyNumberCount) {
  ListedArguments few({"", "A B", "  ", "-K", "\t", "HP.LOG"});
  EXPECT_EQ(CountParameters(few), 3);
  const char* const expected[] = {"", "A B", "-K", "HP.LOG", ""};
  for (int index = 0; index <= 4; ++index) {
    EXPECT_EQ(Str(NthParameter(few, index)), expected[index]) << index;
  }
  EXPECT_EQ(Str(NthParameter(few, -1)), "");

  std::vector<std::string> listed;
  for (int i = 1; i <= 300; ++i) listed.push_back("-Z" + std::to_string(i));
  ListedArguments many(listed);
  EXPECT_EQ(CountParameters(many), 300);
  EXPECT_EQ(Str(NthParameter(many, 129)), "-Z129");
  EXPECT_EQ(Str(NthParameter(many, 300)), "-Z300");
}

TEST(ProcessRulesTest, SourceDateEpochIsDigitsAloneWithin64Bits) {
  const struct {
    std::string value;
    std::optional<std::int64_t> epoch;
  } cases[] = {
      {"770774400", 770774400},
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {" 770774400", std::nullopt},
      {"770774400 ", std::nullopt},
      {"+770774400", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {"\x82\x56", std::nullopt},  // a full-width digit
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EpochOfText(Bytes(c.value)), c.epoch) << "'" << c.value << "'";
  }
}

TEST(ProcessRulesTest, CivilDayOfDaysSince1970) {
  const struct {
    std::int64_t days;
    std::int64_t year;
    int month, day;
  } cases[] = {
      {0, 1970, 1, 1},     {-1, 1969, 12, 31},      {789, 1972, 2, 29},        {8921, 1994, 6, 5},
      {10957, 2000, 1, 1}, {11016, 2000, 2, 29},    {11017, 2000, 3, 1},       {47540, 2100, 2, 28},
      {47541, 2100, 3, 1}, {2932896, 9999, 12, 31}, {23217003, 65535, 12, 31}, {-719162, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const CivilDay civil = CivilDayOf(c.days);
    EXPECT_EQ(civil.year, c.year) << c.days;
    EXPECT_EQ(civil.month, c.month) << c.days;
    EXPECT_EQ(civil.day, c.day) << c.days;
  }
}

int local_dates_asked = 0;
Date local_date() {
  ++local_dates_asked;
  Date date;
  date.year = 2024;
  date.month = 7;
  date.day = 8;
  return date;
}

// The epoch's own UTC date, whatever second of the day it names; any other value, and an
// epoch past the last year a date holds, leaves the local date.
TEST(ProcessRulesTest, TodayIsTheEpochsUtcDateOrTheLocalDate) {
  const struct {
    std::string value;
    int year, month, day;
  } cases[] = {
      {"770774400", 1994, 6, 5},
      {"770860799", 1994, 6, 5},
      {"951782400", 2000, 2, 29},
      {"946684799", 1999, 12, 31},
      {"0", 1970, 1, 1},
      {"2005949145599", 65535, 12, 31},
      {"2005949145600", 2024, 7, 8},
      {" 770774400", 2024, 7, 8},
      {"+770774400", 2024, 7, 8},
      {"", 2024, 7, 8},
      {"abc", 2024, 7, 8},
      {"99999999999999999999", 2024, 7, 8},
      {"9223372036854775807", 2024, 7, 8},
  };
  for (const auto& c : cases) {
    local_dates_asked = 0;
    const Date date = TodayDateOf(Bytes(c.value), local_date);
    EXPECT_EQ(date.year, c.year) << "'" << c.value << "'";
    EXPECT_EQ(date.month, c.month) << "'" << c.value << "'";
    EXPECT_EQ(date.day, c.day) << "'" << c.value << "'";
    EXPECT_EQ(local_dates_asked, c.year == 2024 ? 1 : 0) << "'" << c.value << "'";
  }
}

// A host write that takes some of the bytes is asked again for the rest; one that takes none
// fails with 29, and a host's own failure is passed on.
TEST(ProcessRulesTest, WriteWholeGoesOnUntilAllAreTakenOrNoneIs) {
  const struct {
    std::vector<std::size_t> takes;  // what each host write takes; a write past them fails
    int result;
    std::string written;
  } cases[] = {
      {{10}, kOk, "0123456789"}, {{3, 1, 6}, kOk, "0123456789"}, {{3, 0}, kWriteFault, "012"},
      {{0}, kWriteFault, ""},    {{4}, kDiskFull, "0123"},
  };
  for (const auto& c : cases) {
    std::string written;
    std::size_t calls = 0;
    const int result =
        WriteWhole(Bytes("0123456789"), [&](ByteView rest, std::size_t* took) -> Failure {
          if (calls == c.takes.size()) return kDiskFull;
          *took = c.takes[calls++];
          written += Str(rest.first(*took));
          return kOk;
        });
    EXPECT_EQ(result, c.result) << calls;
    EXPECT_EQ(written, c.written) << calls;
  }
  EXPECT_EQ(WriteWhole(ByteView(), [](ByteView, std::size_t*) { return kDiskFull; }), kOk);
}

}  // namespace
}  // namespace torvex
