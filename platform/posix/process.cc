#include "platform/posix/process.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/posix/errors.h"

namespace torvex {
namespace {

// Calls visit(parameter) for every parameter in order until it returns true. The host's
// arguments are split further at bytes of 20h and below, so an argument "A B" (quoted on
// the host's command line) gives two parameters, as on DOS. Scanning argv on every call
// needs no storage of its own.
template <typename Visit>
void for_each_parameter(int argc, char** argv, Visit visit) {
  for (int a = 1; a < argc; ++a) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(argv[a]);
    std::size_t at = 0;
    for (;;) {
      while (bytes[at] != 0 && bytes[at] <= 0x20) ++at;
      if (bytes[at] == 0) break;
      const std::size_t start = at;
      while (bytes[at] > 0x20) ++at;
      if (visit(ByteView(bytes + start, at - start))) return;
    }
  }
}

// SOURCE_DATE_EPOCH as seconds; false when it is not a whole decimal number.
bool parse_epoch(const char* text, time_t* when) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *when = static_cast<time_t>(seconds);
  return true;
}

}  // namespace

PosixProcess::PosixProcess(int argc, char** argv, const PosixDriveMap& drives)
    : argc_(argc), argv_(argv), drives_(drives) {}

int PosixProcess::ParameterCount() {
  int count = 0;
  for_each_parameter(argc_, argv_, [&](ByteView) {
    ++count;
    return false;
  });
  return count;
}

Parameter PosixProcess::ParameterText(int index) {
  Parameter text;
  int seen = 0;
  for_each_parameter(argc_, argv_, [&](ByteView parameter) {
    if (++seen != index) return false;
    text = Parameter(parameter);  // cut only past the longest path
    return true;
  });
  return text;
}

PathText PosixProcess::EnvironmentValue(ByteView name) {
  const std::string_view wanted(reinterpret_cast<const char*>(name.data()), name.size());
  if (wanted == "PATH") {
    const char* host_path = std::getenv("PATH");
    return drives_.DosSearchPath(host_path != nullptr ? host_path : "");
  }
  // getenv wants a terminated name; a name no host variable can have has no value.
  char terminated[kMaxText + 1];
  if (wanted.empty() || wanted.size() > static_cast<std::size_t>(kMaxText) ||
      wanted.find('\0') != std::string_view::npos || wanted.find('=') != std::string_view::npos) {
    return PathText();
  }
  wanted.copy(terminated, wanted.size());
  terminated[wanted.size()] = '\0';
  const char* value = std::getenv(terminated);
  return value != nullptr ? PathText(std::string_view(value)) : PathText();
}

Date PosixProcess::TodayDate() {
  time_t when = 0;
  struct tm parts {};
  bool known = false;
  // A reproducible run takes its date from SOURCE_DATE_EPOCH, read as UTC.
  if (parse_epoch(std::getenv("SOURCE_DATE_EPOCH"), &when)) {
    known = gmtime_r(&when, &parts) != nullptr;
  }
  if (!known) {
    when = time(nullptr);
    if (localtime_r(&when, &parts) == nullptr) return Date{};
  }
  Date date;
  date.year = static_cast<std::uint16_t>(parts.tm_year + 1900);
  date.month = static_cast<std::uint16_t>(parts.tm_mon + 1);
  date.day = static_cast<std::uint16_t>(parts.tm_mday);
  return date;
}

int PosixProcess::WriteStandardOutput(ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t took = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (took > 0) {
      done += static_cast<std::size_t>(took);
    } else if (took < 0 && errno == EINTR) {
      continue;
    } else {
      return took < 0 ? FailureFromErrno(errno, true) : kWriteFault;
    }
  }
  return kOk;
}

void PosixProcess::Exit(int code) { _exit(code); }

}  // namespace torvex
