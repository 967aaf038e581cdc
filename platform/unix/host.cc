/*
 * Builds the file system, console and process as function-local statics and joins them in one Host
 * that lasts until exit.
 */
#include "platform/host.h"

#include "platform/break.h"
#include "platform/posix/file_system.h"
#include "platform/posix/process.h"
#include "platform/posix/services.h"
#include "platform/unix/console.h"

namespace torvex {

Host& StartHost(int argc, char** argv) {
  static PosixFileSystem files(HostDriveMap());
  static PosixConsole console(ConsoleEncodingFromEnvironment());
  // Takes its drives from files, which must therefore be built first.
  static PosixProcess process(argc, argv, files.drives());
  static Host host{files, console, process};
  InstallSignalHandlers();
  ArmBreak(host);
  return host;
}

}  // namespace torvex
