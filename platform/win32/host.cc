#include "platform/host.h"

#include "platform/break.h"
#include "platform/win32/console.h"
#include "platform/win32/file_system.h"
#include "platform/win32/process.h"

namespace torvex {

Host& StartHost(int, char**) {
  // The process first: started from Explorer, it makes the log's folder the current
  // directory, which the file system then takes as its own.
  static Win32Process process;
  static Win32FileSystem files;
  static Win32Console console;
  static Host host{files, console, process};
  InstallBreakHandlers();
  ArmBreak(host);
  return host;
}

}  // namespace torvex
