#include "platform/host.h"

#include "platform/posix/drive_map.h"
#include "platform/posix/file_system.h"
#include "platform/posix/process.h"
#include "platform/posix/services.h"
#include "platform/wasi/console.h"

namespace torvex {

// The page's drive C: is the runtime's root directory, which is also the current one.
Host& StartHost(int argc, char** argv) {
  static PosixFileSystem files(PosixDriveMap::Build("C=/", "/"));
  static WasiConsole console;
  static PosixProcess process(argc, argv, files.drives());
  static Host host{files, console, process};
  InstallSignalHandlers();
  return host;
}

}  // namespace torvex
