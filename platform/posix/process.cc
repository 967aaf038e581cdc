/*
 * Answers questions about the running process from argv, the environment and the clock, and writes
 * straight to the standard output descriptor. Parameter calls go out to the shared rules with this
 * object as the source, and those rules can read the arguments back through ArgumentCount and
 * ArgumentBytes. PATH is the one variable translated through the drive map; other values are
 * passed on as they stand.
 */
#include "platform/posix/process.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/posix/errors.h"
#include "platform/process_rules.h"

namespace torvex {
namespace {

ByteView bytes_of(const char* text) {
  return text != nullptr ? Text::AsBytes(std::string_view(text)) : ByteView();
}

Date local_date() {
  const time_t now = time(nullptr);
  struct tm parts {};
  if (localtime_r(&now, &parts) == nullptr) return Date{};
  Date date;
  // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  date.year = static_cast<std::uint16_t>(parts.tm_year + 1900);
  date.month = static_cast<std::uint16_t>(parts.tm_mon + 1);
  date.day = static_cast<std::uint16_t>(parts.tm_mday);
  return date;
}

}  // namespace

PosixProcess::PosixProcess(int argc, char** argv, const PosixDriveMap& drives)
    : argc_(argc), argv_(argv), drives_(drives) {}

int PosixProcess::ParameterCount() { return CountParameters(*this); }

Parameter PosixProcess::ParameterText(int index) { return NthParameter(*this, index); }

int PosixProcess::ArgumentCount() { return argc_ > 1 ? argc_ - 1 : 0; }

// argv_[0] is the program name, so index 1 is the first argument.
ByteView PosixProcess::ArgumentBytes(int index) { return bytes_of(argv_[index]); }

PathText PosixProcess::EnvironmentValue(ByteView name) {
  const std::string_view wanted(reinterpret_cast<const char*>(name.data()), name.size());
  if (wanted == "PATH") {
    const char* host_path = std::getenv("PATH");
    return drives_.DosSearchPath(host_path != nullptr ? host_path : "");
  }
  // getenv wants a terminated name; a name no host variable can have has no value.
  char terminated[kMaxText + 1];
  // The length limit leaves room for the terminator in the buffer of kMaxText + 1 bytes.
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
  return TodayDateOf(bytes_of(std::getenv("SOURCE_DATE_EPOCH")), local_date);
}

Failure PosixProcess::WriteStandardOutput(ByteView bytes) {
  return WriteWhole(bytes, [](ByteView rest, std::size_t* took) -> Failure {
    for (;;) {
      // The host may take only part of the bytes; the count goes back through took so that
      // WriteWhole can tell what is left.
      const ssize_t written = write(STDOUT_FILENO, rest.data(), rest.size());
      if (written >= 0) {
        *took = static_cast<std::size_t>(written);
        return kOk;
      }
      if (errno != EINTR) return FailureFromErrno(errno, true);
    }
  });
}

// _exit skips atexit handlers, static destructors and stdio flushing, so output still held in
// memory must be written out before this call.
void PosixProcess::Exit(int code) { _exit(code); }

}  // namespace torvex
