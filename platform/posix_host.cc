/*
 * Builds the host from function-local statics, so only the first call's arguments count.
 */
#include "platform/host.h"

#include "platform/break.h"
#include "platform/posix_console.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process.h"

namespace torvex {

Host& StartHost(int argc, char** argv) {
  static PosixFileSystem files(HostDriveMap());
  static PosixConsole console(ConsoleEncodingFromEnvironment());
  // Must follow `files`, whose drive map it takes; exit destroys them in reverse.
  static PosixProcess process(argc, argv, files.drives());
  static Host host{files, console, process};
  InstallSignalHandlers();
  ArmBreak(host);
  return host;
}

}  // namespace torvex
