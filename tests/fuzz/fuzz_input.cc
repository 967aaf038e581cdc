/*
 * Converts fuzzer input between bytes and a FuzzInput, in both directions. Parsing eats a
 * shrinking view from the front: the plan line, the command line, the PATH, then the "=== "
 * sections, and it copies what it keeps, so the result doesn't depend on the caller's buffer.
 * Encoding writes the same order and refuses file bytes that would read back as another section.
 * Both directions share the section markers and must change together, as must the token keys in
 * apply_token and PlanText.
 */
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <charconv>

namespace torvex::testing {
namespace {

constexpr std::string_view kSection = "=== ";
constexpr std::string_view kDirectory = "dir ";
constexpr std::size_t kMaxParameter = 255;

// The failure numbers of the host's file operations (platform/host.h).
constexpr int kFailures[] = {2, 3, 4, 5, 17, 29, 100, 101, 102, 103, 104, 105, 150, 152};

// The next line of `rest` without its LF; `rest` loses the line and its LF.
std::string_view take_line(std::string_view& rest) {
  // Without an LF, `end` is npos: the whole rest becomes the line and `rest` ends up empty, so
  // further calls keep giving empty lines.
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

std::int64_t number_of(std::string_view text) {
  std::int64_t value = 0;
  // The error result is ignored because from_chars leaves `value` at 0 when there are no digits or
  // the number overflows. Trailing text is dropped: "12x" gives 12.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// An int from a token, held to what a call counter can reach.
int count_of(std::string_view text) {
  return static_cast<int>(std::clamp<std::int64_t>(number_of(text), 0, 1 << 30));
}

// Later tokens overwrite earlier ones. A key without "=" gets an empty value, which reads as 0: a
// bare "space" means a disk that takes nothing.
void apply_token(std::string_view token, FaultPlan& plan) {
  const std::size_t equals = token.find('=');
  const std::string_view key = token.substr(0, equals);
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : token.substr(equals + 1);
  if (key == "file") plan.file_call = count_of(value);
  if (key == "file-on") plan.file_from_then_on = true;
  if (key == "fault") plan.file_fault = KnownFailure(number_of(value));
  if (key == "space") plan.space = std::max<std::int64_t>(0, number_of(value));
  if (key == "free") plan.free = number_of(value);
  // Zero is not in kFailures, so "rename=0" sets 152 instead of switching the failure off; only
  // leaving the token out does that. The same goes for delete.
  if (key == "rename") plan.rename_failure = KnownFailure(number_of(value));
  if (key == "delete") plan.delete_failure = KnownFailure(number_of(value));
  if (key == "console") plan.console_call = count_of(value);
  if (key == "console-on") plan.console_from_then_on = true;
  if (key == "console-fault") plan.console_fault = KnownFailure(number_of(value));
}

// The cast matters where char is signed: bytes from 80h up would be negative there and count as
// separators.
bool is_separator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

int KnownFailure(std::int64_t number) {
  // The comparison is made in 64 bits, before the cast, so 4294967298 gives 152 and is not
  // narrowed to 2.
  return std::find(std::begin(kFailures), std::end(kFailures), number) != std::end(kFailures)
             ? static_cast<int>(number)
             : 152;
}

std::vector<std::string> SplitParameters(std::string_view command_line) {
  std::vector<std::string> parameters;
  std::size_t at = 0;
  while (at < command_line.size()) {
    if (is_separator(command_line[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < command_line.size() && !is_separator(command_line[end])) ++end;
    parameters.emplace_back(command_line.substr(at, std::min(end - at, kMaxParameter)));
    // Goes on from the full end of the word, so what was cut is lost: 300 bytes give one parameter
    // of 255, not a second one of 45.
    at = end;
  }
  return parameters;
}

FuzzInput ParseFuzzInput(std::string_view bytes) {
  FuzzInput input;
  std::string_view rest = bytes;
  std::string_view plan = take_line(rest);
  while (!plan.empty()) {
    const std::size_t blank = plan.find(' ');
    apply_token(plan.substr(0, blank), input.plan);
    plan = blank == std::string_view::npos ? std::string_view() : plan.substr(blank + 1);
  }
  input.command_line = take_line(rest);
  input.path = take_line(rest);
  // Anything before the first section is not part of a file.
  while (!rest.empty() && rest.substr(0, kSection.size()) != kSection) take_line(rest);
  while (!rest.empty()) {
    // `rest` begins with "=== " on every pass, which is what makes this substr valid.
    const std::string_view name = take_line(rest).substr(kSection.size());
    std::string_view body;
    // A header directly after this one means an empty body. Searching for LF and "=== " here would
    // miss that header and take it into the body.
    if (rest.substr(0, kSection.size()) != kSection) {
      const std::size_t next = rest.find(std::string("\n").append(kSection));
      body = rest.substr(0, next);
      // Drops the LF before the next header, which belongs to neither section: "=== A", LF, "xy",
      // LF, "=== B" gives A the body "xy".
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    if (name.substr(0, kDirectory.size()) == kDirectory) {
      input.directories.emplace_back(name.substr(kDirectory.size()));
    } else {
      input.files.emplace_back(std::string(name), std::string(body));
    }
  }
  return input;
}

std::string PlanText(const FaultPlan& plan) {
  const FaultPlan defaults;
  std::string text;
  const auto add = [&text](const std::string& token) {
    if (!text.empty()) text += ' ';
    text += token;
  };
  if (plan.file_call != 0) add("file=" + std::to_string(plan.file_call));
  if (plan.file_from_then_on) add("file-on");
  // Compared with the default, not 0, since the fault numbers start at 152 and 29.
  if (plan.file_fault != defaults.file_fault) add("fault=" + std::to_string(plan.file_fault));
  if (plan.space != defaults.space) add("space=" + std::to_string(plan.space));
  if (plan.free != defaults.free) add("free=" + std::to_string(plan.free));
  if (plan.rename_failure != 0) add("rename=" + std::to_string(plan.rename_failure));
  if (plan.delete_failure != 0) add("delete=" + std::to_string(plan.delete_failure));
  if (plan.console_call != 0) add("console=" + std::to_string(plan.console_call));
  if (plan.console_from_then_on) add("console-on");
  if (plan.console_fault != defaults.console_fault) {
    add("console-fault=" + std::to_string(plan.console_fault));
  }
  return text;
}

bool EncodeFuzzInput(const FuzzInput& input, std::string& bytes) {
  // `bytes` is overwritten before the files are checked, so after a false return it holds just
  // these three lines.
  bytes = PlanText(input.plan) + "\n" + input.command_line + "\n" + input.path + "\n";
  const std::string separator = std::string("\n").append(kSection);
  std::vector<std::string> sections;
  for (const std::string& directory : input.directories) {
    sections.push_back(std::string(kSection).append(kDirectory).append(directory));
  }
  for (const auto& [name, body] : input.files) {
    if (body.find(separator) != std::string::npos) return false;
    // A body that starts with "=== " would be read as the next section.
    if (body.substr(0, kSection.size()) == kSection) return false;
    sections.push_back(std::string(kSection).append(name) + "\n" + body);
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // The LF goes between sections only; one after the last would become part of that file's body
    // when parsed.
    if (i > 0) bytes += '\n';
    bytes += sections[i];
  }
  return true;
}

}  // namespace torvex::testing
