#include "platform/host.h"

#include "platform/break.h"
#include "platform/win32/console.h"
#include "platform/win32/file_system.h"
#include "platform/win32/process.h"

namespace torvex {

Host& StartHost(int, char**) {
  static Win32FileSystem files;
  static Win32Console console;
  static Win32Process process;
  static Host host{files, console, process};
  InstallBreakHandlers();
  ArmBreak(host);
  return host;
}

}  // namespace torvex
