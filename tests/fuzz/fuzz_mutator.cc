// The whole-run fuzzer's own mutations, beside libFuzzer's byte mutations: half of the time
// it changes one field of the input as a whole (tests/fuzz/fuzz_input.h). What the checks
// look at most is how the names of a run relate (an output that is the ID list, a log that
// is its own backup), and random bytes rarely spell one file's name in another's place, so
// these mutations draw names from the files the input already has and the run's defaults.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace torvex::testing {
namespace {

using Random = std::minstd_rand;

const std::vector<std::string> kNames = {
    "HP.LOG", "HP.MES",      "HP.BAK", "ID.LST", "TORVEX.CFG", "hp.log",
    "X.MES",  "X.BAK",       "HPLOG",  "C:\\",   "A:",         "A:\\",
    "SUB\\",  "SUB\\HP.LOG", ".\\",    "..\\",   "C:HP.LOG",   "A:\\HP.LOG"};
const char kPathOptions[] = "OILC";
const char kFlags[] = "ABKXV?";
const char* const kConfigKeys[] = {
    "[F=", "[O=", "[I=", "[L=", "[h=", "[C=Y", "[D=N", "[A=Y", "[R=Y"};

std::size_t Below(Random& random, std::size_t count) { return random() % count; }

// A name of the input's files or directories, or one the run knows, sometimes with the
// drive and root in front.
std::string AnyName(const FuzzInput& input, Random& random) {
  std::vector<std::string> names = kNames;
  for (const auto& [name, bytes] : input.files) names.push_back(name);
  for (const std::string& directory : input.directories) names.push_back(directory + "\\");
  std::string name = names[Below(random, names.size())];
  if (Below(random, 4) == 0 && name.find(':') == std::string::npos) name.insert(0, "C:\\");
  return name;
}

std::string AnyParameter(const FuzzInput& input, Random& random) {
  switch (Below(random, 3)) {
    case 0:
      return std::string("-") + kFlags[Below(random, std::strlen(kFlags))];
    case 1:
      return std::string("-") + kPathOptions[Below(random, std::strlen(kPathOptions))] +
             AnyName(input, random);
    default:
      return AnyName(input, random);
  }
}

void MutateCommandLine(FuzzInput& input, Random& random) {
  std::vector<std::string> parameters = SplitParameters(input.command_line);
  const std::string parameter = AnyParameter(input, random);
  if (!parameters.empty() && Below(random, 2) == 0) {
    parameters[Below(random, parameters.size())] = parameter;
  } else {
    parameters.insert(parameters.begin() + Below(random, parameters.size() + 1), parameter);
  }
  input.command_line.clear();
  for (const std::string& each : parameters) input.command_line += each + " ";
}

std::string* FileNamed(FuzzInput& input, const std::string& name) {
  for (auto& [file, bytes] : input.files) {
    if (file == name) return &bytes;
  }
  input.files.emplace_back(name, "");
  return &input.files.back().second;
}

void MutateConfiguration(FuzzInput& input, Random& random) {
  const std::string key = kConfigKeys[Below(random, std::size(kConfigKeys))];
  const std::string value = key.back() == '=' ? AnyName(input, random) : "";
  *FileNamed(input, "TORVEX.CFG") += key + value + "\r\n";
}

// A file under a name drawn as above, holding another file's bytes or none; or a directory.
void MutateFiles(FuzzInput& input, Random& random) {
  const std::string name = AnyName(input, random);
  if (Below(random, 4) == 0) {
    input.directories.push_back(name);
    return;
  }
  std::string bytes;
  if (!input.files.empty()) bytes = input.files[Below(random, input.files.size())].second;
  *FileNamed(input, name) = bytes;
}

void MutatePlan(FaultPlan& plan, Random& random) {
  const int small = static_cast<int>(Below(random, 64));
  switch (Below(random, 7)) {
    case 0:
      plan.file_call = small;
      break;
    case 1:
      plan.file_from_then_on = !plan.file_from_then_on;
      break;
    case 2:
      plan.space = Below(random, 2) == 0 ? INT64_MAX : static_cast<std::int64_t>(small) * 37;
      break;
    case 3:
      plan.rename_failure = Below(random, 2) == 0 ? 0 : 5;
      break;
    case 4:
      plan.delete_failure = Below(random, 2) == 0 ? 0 : 5;
      break;
    case 5:
      plan.console_call = small;
      break;
    default:
      plan.free = Below(random, 2) == 0 ? -1 : static_cast<std::int64_t>(small) * 50;
      break;
  }
}

}  // namespace
}  // namespace torvex::testing

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  using namespace torvex::testing;
  Random random(seed);
  if (Below(random, 2) == 0) return LLVMFuzzerMutate(data, size, max_size);
  FuzzInput input = ParseFuzzInput(std::string_view(reinterpret_cast<const char*>(data), size));
  switch (Below(random, 4)) {
    case 0:
      MutateCommandLine(input, random);
      break;
    case 1:
      MutateConfiguration(input, random);
      break;
    case 2:
      MutateFiles(input, random);
      break;
    default:
      MutatePlan(input.plan, random);
      break;
  }
  std::string bytes;
  if (!EncodeFuzzInput(input, bytes) || bytes.size() > max_size) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  std::memcpy(data, bytes.data(), bytes.size());
  return bytes.size();
}
