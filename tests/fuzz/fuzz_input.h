// The input of the whole-run fuzzer: a fault plan, the command line, the DOS PATH and the
// files and directories a run starts with, in a text form that a seed can be written in by
// hand or generated from a golden case (tests/fuzz/README.md gives the format):
//
//   file=7 space=300     line 1: the fault plan, blank-separated tokens
//   -B -K                line 2: the command line
//   C:\BIN               line 3: the DOS PATH
//   === HP.LOG           a file: its bytes follow, up to the LF before the next line that
//   ...                  begins with "=== ", or to the end of the input
//   === dir LOGS         a directory (what follows up to the next "=== " is ignored)
//
// Parsing never fails: a token it does not know is ignored, a missing line is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvex::testing {

/// What fails in a run; 0 (or INT64_MAX for the space) is "nothing".
struct FaultPlan {
  int file_call = 0;                  // file=N: file call N (from 1) fails
  bool file_from_then_on = false;     // file-on: and every file call after it
  int file_fault = 152;               // fault=F
  std::int64_t space = INT64_MAX;     // space=B: the disk takes B more bytes
  std::int64_t free = -1;             // free=B: every drive reports B free bytes (-1: left alone)
  int rename_failure = 0;             // rename=F: every rename fails with F
  int delete_failure = 0;             // delete=F: every delete fails with F
  int console_call = 0;               // console=N: console write or line end N fails
  bool console_from_then_on = false;  // console-on: and every one after it
  int console_fault = 29;             // console-fault=F
};

struct FuzzInput {
  FaultPlan plan;
  std::string command_line;  // split into parameters as the host splits them
  std::string path;          // the PATH environment value, DOS directories joined by ";"
  std::vector<std::pair<std::string, std::string>> files;  // DOS path, bytes
  std::vector<std::string> directories;                    // DOS paths
};

/// The input that `bytes` stand for.
FuzzInput ParseFuzzInput(std::string_view bytes);

/// The plan as the tokens of line 1 (the ones that differ from FaultPlan's defaults).
std::string PlanText(const FaultPlan& plan);

/// The bytes that ParseFuzzInput turns back into `input`; false when a file's bytes hold an
/// LF followed by "=== ", which the format cannot carry.
bool EncodeFuzzInput(const FuzzInput& input, std::string& bytes);

/// The command line's parameters: split at bytes of 20h and below, each cut to 255 bytes.
std::vector<std::string> SplitParameters(std::string_view command_line);

/// The failure numbers a plan may name; any other number stands for 152 (drive not ready).
int KnownFailure(std::int64_t number);

}  // namespace torvex::testing
