#include "platform/process_rules.h"

#include <limits>

namespace torvex {

Parameter ParameterOfArgument(ByteView argument) {
  // No byte of 20h and below is the second byte of a double-byte character (those are 40h
  // and above), so trimming the end never splits one.
  std::size_t start = 0;
  std::size_t end = argument.size();
  while (start < end && argument[start] <= 0x20) ++start;
  while (end > start && argument[end - 1] <= 0x20) --end;
  return Parameter(argument.subspan(start, end - start));
}

int CountParameters(HostArguments& arguments) {
  int count = 0;
  for (int a = 1; a <= arguments.ArgumentCount(); ++a) {
    if (!ParameterOfArgument(arguments.ArgumentBytes(a)).empty()) ++count;
  }
  return count;
}

Parameter NthParameter(HostArguments& arguments, int index) {
  // Scanning the arguments on every call needs no storage of the parameters, however many.
  int seen = 0;
  for (int a = 1; a <= arguments.ArgumentCount() && seen < index; ++a) {
    const Parameter parameter = ParameterOfArgument(arguments.ArgumentBytes(a));
    if (!parameter.empty() && ++seen == index) return parameter;
  }
  return Parameter();
}

std::optional<std::int64_t> EpochOfText(ByteView value) {
  if (value.empty()) return std::nullopt;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  std::int64_t seconds = 0;
  for (const std::uint8_t byte : value) {
    if (byte < '0' || byte > '9') return std::nullopt;
    const int digit = byte - '0';
    if (seconds > (kMost - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

CivilDay CivilDayOf(std::int64_t days) {
  // Counted in eras of 400 years (146097 days) from 0000-03-01, so that a leap day is the
  // last day of its year.
  constexpr std::int64_t kEraDays = 146097;
  const std::int64_t from_march = days + 719468;  // 0000-03-01 to 1970-01-01
  const std::int64_t era = (from_march >= 0 ? from_march : from_march - (kEraDays - 1)) / kEraDays;
  const std::int64_t day_of_era = from_march - era * kEraDays;  // 0 to 146096
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // from March 1
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;           // 0 to 11
  CivilDay civil;
  civil.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  civil.month =
      static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  civil.year = year_of_era + era * 400 + (civil.month <= 2 ? 1 : 0);
  return civil;
}

Date TodayDateOf(ByteView source_date_epoch, Date (*local_date)()) {
  constexpr std::int64_t kSecondsPerDay = 86400;
  if (const std::optional<std::int64_t> epoch = EpochOfText(source_date_epoch)) {
    const CivilDay civil = CivilDayOf(*epoch / kSecondsPerDay);
    if (civil.year <= std::numeric_limits<std::uint16_t>::max()) {
      Date date;
      date.year = static_cast<std::uint16_t>(civil.year);
      date.month = static_cast<std::uint16_t>(civil.month);
      date.day = static_cast<std::uint16_t>(civil.day);
      return date;
    }
  }
  return local_date();
}

}  // namespace torvex
