// Writes what one whole-run case gives and expects as plain files, for the web page's
// browser test, which hands the same files to the page and compares what it shows:
//
//   torvex_case_bytes CASE_FILE OUT_DIRECTORY
//
// OUT_DIRECTORY/input/<name>   each input file of the case, its exact bytes
// OUT_DIRECTORY/expect/<name>  each file the run must leave, its exact bytes
// OUT_DIRECTORY/console        the expected console transcript (when the case gives one)
// OUT_DIRECTORY/stdout         the expected standard output (when the case gives one)
// OUT_DIRECTORY/args           the parameters, one per line
// OUT_DIRECTORY/exit           the expected exit code
// A case that the page cannot run (directories, environment, absent files, run-time error
// sites) is refused with exit code 2.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_file.h"
#include "tests/support/temp_directory.h"

namespace torvex::testing {
namespace {

namespace fs = std::filesystem;

int refuse(const std::string& what) {
  std::fprintf(stderr, "torvex_case_bytes: %s\n", what.c_str());
  return 2;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

int run_case_bytes(int argc, char** argv) {
  if (argc != 3) return refuse("usage: torvex_case_bytes CASE_FILE OUT_DIRECTORY");
  const fs::path case_file = argv[1];
  const fs::path out = argv[2];
  GoldenCase golden;
  CaseError error;
  if (!ParseCase(ReadFile(case_file.string()), golden, error)) {
    return refuse(case_file.string() + ":" + std::to_string(error.line) + ": " + error.what);
  }
  if (!golden.environment.empty()) return refuse("the case sets the environment");
  NamedBlocks blocks;
  const fs::path blocks_file = case_file.parent_path().parent_path() / "blocks.txt";
  if (!ParseBlocks(ReadFile(blocks_file.string()), blocks, error)) {
    return refuse(blocks_file.string() + ":" + std::to_string(error.line) + ": " + error.what);
  }
  const LineContext input_context{"/", false, &blocks};
  const LineContext expect_context{"/", true, &blocks};

  std::vector<std::string> arguments;
  if (!ArgumentBytes(golden.arguments, input_context, arguments, error)) {
    return refuse("line " + std::to_string(error.line) + ": " + error.what);
  }
  std::string args;
  for (const std::string& argument : arguments) args += argument + "\n";
  write_bytes(out / "args", args);
  write_bytes(out / "exit", std::to_string(golden.exit_code) + "\n");

  for (const CaseSection& section : golden.sections) {
    const bool expect = section.kind != SectionKind::kInputFile;
    if (section.kind == SectionKind::kInputDirectory ||
        section.kind == SectionKind::kExpectAbsent) {
      return refuse("line " + std::to_string(section.name.number) +
                    ": the page's drive holds files only");
    }
    std::string name;
    if (!section.name.text.empty() && !ValueBytes(section.name, input_context, name, error)) {
      return refuse("line " + std::to_string(error.line) + ": " + error.what);
    }
    if (name.find('/') != std::string::npos) {
      return refuse("line " + std::to_string(section.name.number) + ": a file below a directory");
    }
    BytePattern body;
    if (!SectionBytes(section, expect ? expect_context : input_context, body, error)) {
      return refuse("line " + std::to_string(error.line) + ": " + error.what);
    }
    for (const BytePattern::Piece& piece : body.pieces) {
      if (piece.site) return refuse("the case expects a run-time error site");
    }
    switch (section.kind) {
      case SectionKind::kInputFile:
        write_bytes(out / "input" / name, body.Plain());
        break;
      case SectionKind::kExpectFile:
        write_bytes(out / "expect" / name, body.Plain());
        break;
      case SectionKind::kExpectConsole:
        write_bytes(out / "console", body.Plain());
        break;
      case SectionKind::kExpectStdout:
        write_bytes(out / "stdout", body.Plain());
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace
}  // namespace torvex::testing

int main(int argc, char** argv) { return torvex::testing::run_case_bytes(argc, argv); }
