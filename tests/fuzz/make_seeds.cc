// Writes the whole-run fuzzer's seeds from the golden cases: for each tests/cases/**/*.case a
// seed "<area>_<name>" with the case's parameters, PATH, files and directories and no fault,
// and a seed "<area>_<name>.fault" with the same run and one fault plan, the plans taking
// turns through the cases. The run directory of a case is C:\; a directory that TORVEX_DRIVES
// maps to a drive becomes that drive's root.
//
//   torvex_fuzz_seeds CASES_DIRECTORY SEED_DIRECTORY
//
// `./dev.sh fuzz seeds` runs it over tests/cases into tests/fuzz/corpus.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/case_file.h"
#include "tests/support/temp_directory.h"

namespace torvex::testing {
namespace {

namespace fs = std::filesystem;

// What {DIR} stands for while a case is read; host paths below it are the case's files.
const std::string kRunDirectory = "/RUN";

// Host directories below the run directory that TORVEX_DRIVES maps, by drive letter.
using DriveMap = std::map<std::string, char>;

DriveMap drives_of(const std::string& value) {
  DriveMap drives;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string entry = value.substr(start, end - start);
    const std::string below = kRunDirectory + "/";
    if (entry.size() > 2 && entry[1] == '=' && entry.compare(2, below.size(), below) == 0) {
      const std::string directory = entry.substr(2 + below.size());
      // Of two letters for one directory the first holds the case's files.
      drives.emplace(directory, static_cast<char>(std::toupper(entry[0])));
    }
    start = end + 1;
  }
  return drives;
}

// The DOS path of a name relative to the run directory ("A/OUT/X.MES" is A:\OUT\X.MES when
// TORVEX_DRIVES maps A to {DIR}/A); empty for a mapped drive's root itself.
std::string dos_path(const std::string& relative, const DriveMap& drives, bool* is_root) {
  std::string path = relative;
  std::string prefix;
  for (const auto& [directory, letter] : drives) {
    if (path == directory) {
      *is_root = true;
      return std::string(1, letter) + ":\\";
    }
    if (path.compare(0, directory.size() + 1, directory + "/") == 0) {
      prefix = std::string(1, letter) + ":\\";
      path = path.substr(directory.size() + 1);
      break;
    }
  }
  *is_root = false;
  std::replace(path.begin(), path.end(), '/', '\\');
  return prefix + path;
}

// The case's host PATH as DOS directories: those inside the run directory, joined by ";".
std::string dos_path_list(const std::string& value, const DriveMap& drives) {
  std::string list;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    const std::string directory = value.substr(start, end - start);
    bool is_root = false;
    std::string dos;
    if (directory == kRunDirectory) dos = "C:\\";
    if (directory.compare(0, kRunDirectory.size() + 1, kRunDirectory + "/") == 0) {
      dos = dos_path(directory.substr(kRunDirectory.size() + 1), drives, &is_root);
      if (dos.size() < 2 || dos[1] != ':') dos = "C:\\" + dos;
    }
    if (!dos.empty()) list += (list.empty() ? "" : ";") + dos;
    start = end + 1;
  }
  return list;
}

// The fault plan of the case with number `index`: a file call failing once, one failing
// from then on, a disk limit, or a console write failing.
FaultPlan plan_for(int index) {
  FaultPlan plan;
  switch (index % 4) {
    case 0:
      plan.file_call = index % 37 + 1;
      break;
    case 1:
      plan.file_call = index % 23 + 1;
      plan.file_from_then_on = true;
      break;
    case 2:
      plan.space = 128 * (index % 5) + 100;
      break;
    default:
      plan.console_call = index % 19 + 1;
      break;
  }
  return plan;
}

bool fails(const std::string& file, const CaseError& error) {
  std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), error.line, error.what.c_str());
  return false;
}

bool seed_of(const std::string& file, FuzzInput& input) {
  GoldenCase golden;
  CaseError error;
  if (!ParseCase(ReadFile(file), golden, error)) return fails(file, error);
  const LineContext context{kRunDirectory, false, nullptr};
  DriveMap drives;
  std::string host_path;
  for (const auto& [variable, value] : golden.environment) {
    std::string bytes;
    if (!ValueBytes(value, context, bytes, error)) return fails(file, error);
    if (variable == "TORVEX_DRIVES") drives = drives_of(bytes);
    if (variable == "PATH") host_path = bytes;
  }
  input.path = dos_path_list(host_path, drives);
  std::vector<std::string> arguments;
  if (!ArgumentBytes(golden.arguments, context, arguments, error)) return fails(file, error);
  for (const std::string& argument : arguments) {
    input.command_line += (input.command_line.empty() ? "" : " ") + argument;
  }
  for (const CaseSection& section : golden.sections) {
    if (section.kind != SectionKind::kInputFile && section.kind != SectionKind::kInputDirectory) {
      continue;
    }
    std::string name;
    if (!ValueBytes(section.name, context, name, error)) return fails(file, error);
    bool is_root = false;
    const std::string dos = dos_path(name, drives, &is_root);
    if (section.kind == SectionKind::kInputDirectory) {
      if (!is_root) input.directories.push_back(dos);
      continue;
    }
    BytePattern body;
    if (!SectionBytes(section, context, body, error)) return fails(file, error);
    input.files.emplace_back(dos, body.Plain());
  }
  return true;
}

bool write_seed(const fs::path& path, const FuzzInput& input) {
  std::string bytes;
  if (!EncodeFuzzInput(input, bytes)) {
    std::fprintf(stderr, "%s: a file holds an LF followed by \"=== \"\n", path.c_str());
    return false;
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return true;
}

int make_seeds(const fs::path& cases, const fs::path& seeds) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(cases)) {
    if (entry.is_regular_file() && entry.path().extension() == ".case") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  fs::create_directories(seeds);
  bool written = true;
  int index = 0;
  int margins = 0;
  for (const fs::path& file : files) {
    std::string name = file.lexically_relative(cases).replace_extension().generic_string();
    std::replace(name.begin(), name.end(), '/', '_');
    FuzzInput input;
    if (!seed_of(file.string(), input)) {
      written = false;
      continue;
    }
    written = write_seed(seeds / name, input) && written;
    // Every eighth case with a log of some size also gets a drive whose free space lies
    // inside the margin that the free-space warning keeps (the log and a tenth of it).
    const auto log = std::find_if(input.files.begin(), input.files.end(), [](const auto& file) {
      return file.first == "HP.LOG" || file.first == "C:\\HP.LOG";
    });
    if (index % 8 == 0 && log != input.files.end() && log->second.size() >= 20) {
      FuzzInput margin = input;
      const auto size = static_cast<std::int64_t>(log->second.size());
      margin.plan.free = size + size / 20;
      written = write_seed(seeds / (name + ".margin"), margin) && written;
      ++margins;
    }
    input.plan = plan_for(index++);
    written = write_seed(seeds / (name + ".fault"), input) && written;
  }
  std::printf("%d cases, %d seeds in %s\n", index, 2 * index + margins, seeds.c_str());
  return written ? 0 : 1;
}

}  // namespace
}  // namespace torvex::testing

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: torvex_fuzz_seeds CASES_DIRECTORY SEED_DIRECTORY\n");
    return 2;
  }
  return torvex::testing::make_seeds(argv[1], argv[2]);
}
