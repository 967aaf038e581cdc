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

std::size_t below(Random& random, std::size_t count) { return random() % count; }

// A name of the input's files or directories, or one the run knows, sometimes with the
// drive and root in front.
std::string any_name(const FuzzInput& input, Random& random) {
  std::vector<std::string> names = kNames;
  for (const auto& [name, bytes] : input.files) names.push_back(name);
  for (const std::string& directory : input.directories) names.push_back(directory + "\\");
  std::string name = names[below(random, names.size())];
  if (below(random, 4) == 0 && name.find(':') == std::string::npos) name.insert(0, "C:\\");
  return name;
}

std::string any_parameter(const FuzzInput& input, Random& random) {
  switch (below(random, 3)) {
    case 0:
      return std::string("-") + kFlags[below(random, std::strlen(kFlags))];
    case 1:
      return std::string("-") + kPathOptions[below(random, std::strlen(kPathOptions))] +
             any_name(input, random);
    default:
      return any_name(input, random);
  }
}

void mutate_command_line(FuzzInput& input, Random& random) {
  std::vector<std::string> parameters = SplitParameters(input.command_line);
  const std::string parameter = any_parameter(input, random);
  if (!parameters.empty() && below(random, 2) == 0) {
    parameters[below(random, parameters.size())] = parameter;
  } else {
    parameters.insert(parameters.begin() + below(random, parameters.size() + 1), parameter);
  }
  input.command_line.clear();
  for (const std::string& each : parameters) input.command_line += each + " ";
}

std::string* file_named(FuzzInput& input, const std::string& name) {
  for (auto& [file, bytes] : input.files) {
    if (file == name) return &bytes;
  }
  input.files.emplace_back(name, "");
  return &input.files.back().second;
}

void mutate_configuration(FuzzInput& input, Random& random) {
  const std::string key = kConfigKeys[below(random, std::size(kConfigKeys))];
  const std::string value = key.back() == '=' ? any_name(input, random) : "";
  *file_named(input, "TORVEX.CFG") += key + value + "\r\n";
}

// A file under a name drawn as above, holding another file's bytes or none; or a directory.
void mutate_files(FuzzInput& input, Random& random) {
  const std::string name = any_name(input, random);
  if (below(random, 4) == 0) {
    input.directories.push_back(name);
    return;
  }
  std::string bytes;
  if (!input.files.empty()) bytes = input.files[below(random, input.files.size())].second;
  *file_named(input, name) = bytes;
}

void mutate_plan(FaultPlan& plan, Random& random) {
  const int small = static_cast<int>(below(random, 64));
  switch (below(random, 7)) {
    case 0:
      plan.file_call = small;
      break;
    case 1:
      plan.file_from_then_on = !plan.file_from_then_on;
      break;
    case 2:
      plan.space = below(random, 2) == 0 ? INT64_MAX : static_cast<std::int64_t>(small) * 37;
      break;
    case 3:
      plan.rename_failure = below(random, 2) == 0 ? 0 : 5;
      break;
    case 4:
      plan.delete_failure = below(random, 2) == 0 ? 0 : 5;
      break;
    case 5:
      plan.console_call = small;
      break;
    default:
      plan.free = below(random, 2) == 0 ? -1 : static_cast<std::int64_t>(small) * 50;
      break;
  }
}

}  // namespace
}  // namespace torvex::testing

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  using namespace torvex::testing;
  Random random(seed);
  if (below(random, 2) == 0) return LLVMFuzzerMutate(data, size, max_size);
  FuzzInput input = ParseFuzzInput(std::string_view(reinterpret_cast<const char*>(data), size));
  switch (below(random, 4)) {
    case 0:
      mutate_command_line(input, random);
      break;
    case 1:
      mutate_configuration(input, random);
      break;
    case 2:
      mutate_files(input, random);
      break;
    default:
      mutate_plan(input.plan, random);
      break;
  }
  std::string bytes;
  if (!EncodeFuzzInput(input, bytes) || bytes.size() > max_size) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  std::memcpy(data, bytes.data(), bytes.size());
  return bytes.size();
}
