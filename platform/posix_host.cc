#include "platform/posix_host.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/break.h"
#include "platform/drive_map.h"
#include "platform/posix_console.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process.h"

namespace torvex {
namespace {

std::string HostCurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

}  // namespace

Host& StartPosixHost(int argc, char** argv) {
  static PosixFileSystem files(DriveMap::Build(std::getenv("TORVEX_DRIVES"), HostCurrentDirectory()));
  static PosixConsole console(ConsoleEncodingFromEnvironment());
  static PosixProcess process(argc, argv, files.drives());
  static Host host{files, console, process};
  InstallSignalHandlers();
  ArmBreak(host);
  return host;
}

}  // namespace torvex
