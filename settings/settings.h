// The ten settings of a run. Each slot is a text of up to 255 bytes, empty at the start; a
// slot that holds a path holds it whole (a path text). A flag acts only when its slot holds
// exactly its value ("y", "n", "a" or "b").
#pragma once

#include "platform/host.h"
#include "text/bounded_text.h"
#include "text/byte_rules.h"

namespace torvex {

struct Settings {
  PathText LogFileName;   // the log to convert; empty: HP.LOG
  PathText IdListPath;    // the ID list, or the directory that holds it; empty: ID.LST
  PathText OutputPath;    // the output file, or the directory that receives it
  PathText InputDir;      // written in front of LogFileName
  Text DummyTitleFlag;    // "n": no synthesized title lines
  Text RenameFlag;        // "b": the log is renamed to its backup name
  Text AppendFlag;        // "a": the output is appended to
  Text SubstituteHandle;  // the handle of a poster the ID list lacks
  PathText CommentFlag;   // "y": a comment ending on every message; also the -C directory
  Text StdIoFlag;         // "y": the console is the standard input and output

  // Not a slot: the configuration file the slots were read from (its full path), empty when
  // there was none. The run never writes over it.
  PathText ConfigFileName;
};

/// The ID list's name as IdListPath gives it (not expanded): ID.LST when the slot is empty,
/// ID.LST in the directory or drive it names when its last byte is "\" or ":", else the file
/// itself; whole.
inline PathText IdListName(const Settings& settings) {
  constexpr char kDefaultListName[] = "ID.LST";
  PathText name = settings.IdListPath;
  if (name.empty()) name = kDefaultListName;
  if (NamesDirectory(name)) name = Join(name, kDefaultListName);
  return name;
}

}  // namespace torvex
