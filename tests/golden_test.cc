// Whole runs of the program, one test per file under tests/cases: each case gives the files
// a run starts with and what it must leave (exit code, files, console, standard output).
// The cases are found when the test binary starts, so a new .case file is a new test; the
// format is in tests/cases/README.md. The named blocks the cases share are read once, from
// tests/cases/blocks.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_file.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;
using testing::BytePattern;
using testing::CaseError;
using testing::CaseSection;
using testing::GoldenCase;
using testing::LineContext;
using testing::NamedBlocks;
using testing::SectionKind;

const fs::path kCasesDirectory = fs::path(TORVEX_SOURCE_DIR) / "tests" / "cases";
const fs::path kBlocksFile = kCasesDirectory / "blocks.txt";

struct CaseEntry {
  std::string name;      // the test's name: the path below tests/cases, "/" and "." as "_"
  std::string relative;  // tests/cases/reader/empty_log.case
  std::string absolute;
};

void PrintTo(const CaseEntry& entry, std::ostream* out) { *out << entry.relative; }

std::vector<CaseEntry> find_cases() {
  std::vector<CaseEntry> cases;
  std::error_code error;
  for (fs::recursive_directory_iterator it(kCasesDirectory, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file() || it->path().extension() != ".case") continue;
    const fs::path below = it->path().lexically_relative(kCasesDirectory);
    std::string name = below.generic_string();
    name.resize(name.size() - std::string_view(".case").size());
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    cases.push_back(
        {name, (fs::path("tests") / "cases" / below).generic_string(), it->path().string()});
  }
  std::sort(cases.begin(), cases.end(),
            [](const CaseEntry& a, const CaseEntry& b) { return a.name < b.name; });
  return cases;
}

// The named blocks, read on first use; `error` tells what is wrong when `read` is false.
struct BlocksFile {
  NamedBlocks blocks;
  bool read = false;
  CaseError error;
};

const BlocksFile& blocks_file() {
  static const BlocksFile file = [] {
    BlocksFile result;
    std::error_code ignored;
    if (!fs::is_regular_file(kBlocksFile, ignored)) {
      result.error = {1, "the named blocks of the cases are missing: no such file"};
      return result;
    }
    result.read =
        testing::ParseBlocks(testing::ReadFile(kBlocksFile.string()), result.blocks, result.error);
    return result;
  }();
  return file;
}

// A rendering indented under the message that introduces it.
std::string indented_rendering(const std::string& rendering) {
  std::string shown = "  | ";
  for (const char c : rendering) shown += c == '\n' ? std::string("\n  | ") : std::string(1, c);
  return shown + "\n";
}

std::string shown_bytes(std::string_view bytes) {
  return indented_rendering(testing::RenderBytes(bytes));
}

// A name from a case must stay inside the run directory.
bool inside_run_directory(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (const fs::path& component : fs::path(name)) {
    if (component == "..") return false;
  }
  return true;
}

// A name or parameter as the host under test holds it: the Shift-JIS bytes themselves on
// POSIX; for torvex.exe under wine, whose names and command line are Unicode, the same text
// in UTF-8, which wine hands to Windows as UTF-16. False for bytes that are no Shift-JIS text:
// such a case cannot be given to Windows and says so with "posix-only:".
bool for_host(std::string& bytes) {
  if (testing::HostUnderTest() != testing::TestedHost::kWindows) return true;
  std::string utf8;
  if (!testing::ShiftJisToUtf8(bytes, utf8)) return false;
  bytes = utf8;
  return true;
}

class GoldenTest : public ::testing::TestWithParam<CaseEntry> {
 protected:
  // A failure that points at the case file's line, so an editor can jump there.
  void Fail(int line, const std::string& message) const {
    ADD_FAILURE_AT(GetParam().absolute.c_str(), line) << message;
  }
  void Fail(const CaseError& error) const { Fail(error.line, error.what); }

  // Writes the case's files and directories; false (after a failure) when one cannot be.
  bool WriteInputs(const GoldenCase& golden, const LineContext& context) const {
    for (const CaseSection& section : golden.sections) {
      const bool input =
          section.kind == SectionKind::kInputFile || section.kind == SectionKind::kInputDirectory;
      if (!input) continue;
      std::string name;
      CaseError error;
      if (!testing::ValueBytes(section.name, context, name, error)) {
        Fail(error);
        return false;
      }
      if (!inside_run_directory(name)) {
        Fail(section.name.number,
             "\"" + name + "\" is not a relative name inside the run directory");
        return false;
      }
      if (!for_host(name)) {
        Fail(section.name.number, "a name that is no Shift-JIS text cannot be given to Windows");
        return false;
      }
      const fs::path path = fs::path(context.directory) / name;
      std::error_code ignored;
      if (section.kind == SectionKind::kInputDirectory) {
        fs::create_directories(path, ignored);
        continue;
      }
      BytePattern body;
      if (!testing::SectionBytes(section, context, body, error)) {
        Fail(error);
        return false;
      }
      fs::create_directories(path.parent_path(), ignored);
      std::ofstream(path, std::ios::binary) << body.Plain();
    }
    return true;
  }

  void CheckExpectation(const CaseSection& section, const LineContext& context,
                        const testing::ProcessResult& result) const {
    LineContext expect_context = context;
    expect_context.expect_section = true;
    CaseError error;
    std::string name;
    if (section.kind == SectionKind::kExpectFile || section.kind == SectionKind::kExpectAbsent) {
      if (!testing::ValueBytes(section.name, context, name, error)) return Fail(error);
    }
    std::string host_name = name;
    if (!for_host(host_name)) {
      return Fail(section.name.number,
                  "a name that is no Shift-JIS text cannot be given to Windows");
    }
    const fs::path path = fs::path(context.directory) / host_name;
    if (section.kind == SectionKind::kExpectAbsent) {
      std::error_code ignored;
      if (fs::exists(fs::symlink_status(path, ignored))) {
        Fail(section.name.number, name + " exists after the run but must not; it holds:\n" +
                                      shown_bytes(testing::ReadFile(path.string())));
      }
      return;
    }
    BytePattern expected;
    if (!testing::SectionBytes(section, expect_context, expected, error)) return Fail(error);
    std::string what;
    std::string actual;
    if (section.kind == SectionKind::kExpectConsole) {
      what = "the console (standard error)";
      actual = result.standard_error;
    } else if (section.kind == SectionKind::kExpectStdout) {
      what = "the standard output";
      actual = result.standard_output;
    } else {
      what = name;
      std::error_code ignored;
      if (!fs::is_regular_file(path, ignored)) {
        return Fail(section.name.number,
                    name + " does not exist after the run (or is no file); expected " + name +
                        ":\n" + indented_rendering(testing::RenderPattern(expected)));
      }
      actual = testing::ReadFile(path.string());
    }
    const std::string mismatch = testing::DescribeMismatch(what, expected, actual);
    if (!mismatch.empty()) Fail(section.name.number, mismatch);
  }
};

TEST_P(GoldenTest, Run) {
  GoldenCase golden;
  CaseError error;
  if (!testing::ParseCase(testing::ReadFile(GetParam().absolute), golden, error)) {
    return Fail(error);
  }
  SCOPED_TRACE(GetParam().relative + ": " + golden.summary);
  if (!golden.posix_only.empty() && testing::HostUnderTest() != testing::TestedHost::kPosix) {
    GTEST_SKIP() << "POSIX only: " << golden.posix_only;
  }
  if (!golden.not_in_browser.empty() && testing::HostUnderTest() == testing::TestedHost::kWasi) {
    GTEST_SKIP() << "not in the browser: " << golden.not_in_browser;
  }
  const BlocksFile& blocks = blocks_file();
  if (!blocks.read) {
    ADD_FAILURE_AT(kBlocksFile.c_str(), blocks.error.line) << blocks.error.what;
    return;
  }

  testing::TempDirectory directory;
  const LineContext context{directory.path(), false, &blocks.blocks};
  if (!WriteInputs(golden, context)) return;

  testing::ProcessRun run;
  run.directory = directory.path();
  run.environment = testing::ReproducibleEnvironment();  // "env:" lines override or add
  for (const auto& [variable, value] : golden.environment) {
    if (!testing::ValueBytes(value, context, run.environment[variable], error)) return Fail(error);
  }
  if (!testing::ArgumentBytes(golden.arguments, context, run.arguments, error)) return Fail(error);
  for (std::string& argument : run.arguments) {
    if (!for_host(argument)) {
      return Fail(golden.arguments.number,
                  "a parameter that is no Shift-JIS text cannot be given to Windows");
    }
  }

  const testing::ProcessResult result = testing::RunTorvex(run);

  EXPECT_EQ(result.exit_code, golden.exit_code)
      << "the exit code differs; the run left\n"
      << "console (standard error):\n"
      << shown_bytes(result.standard_error) << "standard output:\n"
      << shown_bytes(result.standard_output);
  for (const CaseSection& section : golden.sections) {
    if (section.kind != SectionKind::kInputFile && section.kind != SectionKind::kInputDirectory) {
      CheckExpectation(section, context, result);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(find_cases()),
                         [](const ::testing::TestParamInfo<CaseEntry>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace torvex
