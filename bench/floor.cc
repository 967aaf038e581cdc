// The same-bytes floor of a torvex run: replays the file calls that one recorded run made
// (the opens, reads, writes, seeks and closes on the log, the ID list, the output and the
// standard streams, with the same sizes in the same order) and converts nothing. What it
// writes comes from copies of what that run wrote, mapped and faulted in before the replay and
// unmapped after it; the time those two take is measured here and written to REPORT
// ("preload_ns N unload_ns N"), so that the benchmark can take it off the floor's wall time.
//
//   bench_floor PLAN REPORT [--lines | --hot]
//   bench_floor --rate
//
// With --lines it is the line floor: the same calls and bytes, plus what a filter that takes
// its lines one by one does with them: every line of what it reads is found (one search for
// its CR), and every write's bytes are put together line by line (one search for each LF, one
// copy of each line into the write's buffer) before they are written.
//
// With --hot it makes the same calls of the same sizes, but every write takes its bytes from
// one buffer of the largest write's size, filled before the replay, which stays in the cache
// as a program's own write buffer does; the floor's writes copy from the sources, which are
// too large for the cache. What it writes is not the run's bytes, so nothing checks them:
// it is the least time the run's calls can take, for the benchmark's bound.
//
// With --rate it replays nothing and prints the fastest rate at which this machine retires
// instructions of any kind: "instructions_per_second N", the best of 31 timed loops of NOPs
// (32 instructions a turn, a counted loop included); many, since one loop runs at little more
// than half the rate when another thread shares the core. No code runs faster than that, so
// it bounds how many instructions a run can spend in a given time. Only on x86-64: elsewhere
// it prints nothing and exits with 4.
//
// bench/bench.py records the run under strace and writes PLAN, one call a line (numbers in
// decimal, paths as hexadecimal bytes):
//   source PATH                         a file whose bytes writes take (numbered from 0)
//   open SLOT FLAGS MODE PATH           SLOT: the descriptor the recorded run got
//   read SLOT SIZE RESULT
//   write SLOT SIZE RESULT SOURCE OFFSET
//   lseek SLOT OFFSET WHENCE RESULT
//   ftruncate SLOT LENGTH
//   close SLOT
//   rename FLAGS OLD NEW                renameat2 with FLAGS (0: a plain rename)
//   link OLD NEW
//   unlink PATH
// Slots 0, 1 and 2 are the standard streams. A call whose result differs from the recorded
// one ends the replay with exit code 3 and a line on standard error; a plan it cannot read
// ends it with 2, before any call of the replay.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Kind { kOpen, kRead, kWrite, kLseek, kFtruncate, kClose, kRename, kLink, kUnlink };

struct Call {
  Kind kind;
  int slot = -1;
  std::int64_t size = 0;    // read and write: the size asked; lseek: the offset; ftruncate
  std::int64_t result = 0;  // the recorded result
  std::int64_t flags = 0;   // open: flags; lseek: whence; rename: renameat2's flags
  std::int64_t mode = 0;    // open: the mode
  std::int64_t source = 0;  // write: the source of its bytes
  std::int64_t offset = 0;  // write: where in the source its bytes begin
  std::string path;
  std::string other_path;
};

struct Source {
  const char* bytes = nullptr;
  std::int64_t size = 0;
};

constexpr int kSlots = 1024;

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void say(const std::string& text) {
  const std::string line = "bench_floor: " + text + "\n";
  [[maybe_unused]] const ssize_t written = write(2, line.data(), line.size());
}

bool read_whole(const char* path, std::string& into) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, got);
  close(fd);
  return got == 0;
}

bool from_hex(const std::string& hex, std::string& into) {
  if (hex.size() % 2 != 0) return false;
  into.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long byte = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') return false;
    into.push_back(static_cast<char>(byte));
  }
  return !into.empty();
}

// The words of one plan line; false when the count is not the one the call takes.
bool split(const std::string& line, std::size_t count, std::vector<std::string>& words) {
  words.clear();
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words.size() == count;
}

bool number(const std::string& word, std::int64_t& into) {
  char* end = nullptr;
  into = std::strtoll(word.c_str(), &end, 10);
  return !word.empty() && *end == '\0';
}

bool parse_call(const std::string& line, Call& call) {
  std::vector<std::string> w;
  const std::string name = line.substr(0, line.find(' '));
  std::int64_t slot = 0;
  auto numbers = [&](std::size_t first, std::initializer_list<std::int64_t*> into) {
    std::size_t i = first;
    for (std::int64_t* field : into)
      if (!number(w[i++], *field)) return false;
    return true;
  };
  auto slot_at = [&](std::size_t i) {
    if (!number(w[i], slot) || slot < 0 || slot >= kSlots) return false;
    call.slot = static_cast<int>(slot);
    return true;
  };
  if (name == "open") {
    call.kind = Kind::kOpen;
    return split(line, 5, w) && slot_at(1) && numbers(2, {&call.flags, &call.mode}) &&
           from_hex(w[4], call.path);
  }
  if (name == "read") {
    call.kind = Kind::kRead;
    return split(line, 4, w) && slot_at(1) && numbers(2, {&call.size, &call.result});
  }
  if (name == "write") {
    call.kind = Kind::kWrite;
    return split(line, 6, w) && slot_at(1) &&
           numbers(2, {&call.size, &call.result, &call.source, &call.offset});
  }
  if (name == "lseek") {
    call.kind = Kind::kLseek;
    return split(line, 5, w) && slot_at(1) && numbers(2, {&call.size, &call.flags, &call.result});
  }
  if (name == "ftruncate") {
    call.kind = Kind::kFtruncate;
    return split(line, 3, w) && slot_at(1) && numbers(2, {&call.size});
  }
  if (name == "close") {
    call.kind = Kind::kClose;
    return split(line, 2, w) && slot_at(1);
  }
  if (name == "rename") {
    call.kind = Kind::kRename;
    return split(line, 4, w) && numbers(1, {&call.flags}) && from_hex(w[2], call.path) &&
           from_hex(w[3], call.other_path);
  }
  if (name == "link") {
    call.kind = Kind::kLink;
    return split(line, 3, w) && from_hex(w[1], call.path) && from_hex(w[2], call.other_path);
  }
  if (name == "unlink") {
    call.kind = Kind::kUnlink;
    return split(line, 2, w) && from_hex(w[1], call.path);
  }
  return false;
}

// Reads the plan and maps every source, each page of it faulted in now (MAP_POPULATE), so
// that the replay's writes copy from memory that is already there.
bool load(const char* plan_path, std::vector<Call>& calls, std::vector<Source>& sources,
          std::vector<char>& read_buffer, std::vector<char>& hot_buffer, bool hot) {
  std::string plan;
  if (!read_whole(plan_path, plan)) {
    say("cannot read the plan");
    return false;
  }
  std::vector<std::string> source_paths;
  std::size_t at = 0;
  std::int64_t largest_read = 1;
  std::int64_t largest_write = 1;
  while (at < plan.size()) {
    std::size_t end = plan.find('\n', at);
    if (end == std::string::npos) end = plan.size();
    const std::string line = plan.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.rfind("torvex-floor-plan", 0) == 0) continue;
    std::vector<std::string> words;
    std::string path;
    Call call{};
    if (line.rfind("source ", 0) == 0 && split(line, 2, words) && from_hex(words[1], path)) {
      source_paths.push_back(path);
      continue;
    }
    if (!parse_call(line, call)) {
      say("a plan line it cannot read: " + line);
      return false;
    }
    if (call.kind == Kind::kRead && call.size > largest_read) largest_read = call.size;
    if (call.kind == Kind::kWrite && call.size > largest_write) largest_write = call.size;
    calls.push_back(call);
  }
  for (const std::string& path : source_paths) {
    Source source;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
      say("cannot open the source " + path);
      return false;
    }
    source.size = status.st_size;
    if (source.size > 0) {
      void* mapped = mmap(nullptr, static_cast<std::size_t>(source.size), PROT_READ,
                          MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (mapped == MAP_FAILED) {
        say("cannot map the source " + path);
        return false;
      }
      source.bytes = static_cast<const char*>(mapped);
    }
    close(fd);
    sources.push_back(source);
  }
  for (const Call& call : calls) {
    if (call.kind != Kind::kWrite) continue;
    if (call.source < 0 || call.source >= static_cast<std::int64_t>(sources.size()) ||
        call.offset < 0 || call.offset + call.size > sources[call.source].size) {
      say("a write outside its source");
      return false;
    }
  }
  // Touched now, so that no read of the replay faults its pages in.
  read_buffer.assign(static_cast<std::size_t>(largest_read), 1);
  // The hot floor's one source of the bytes it writes, touched now too.
  if (hot) hot_buffer.assign(static_cast<std::size_t>(largest_write), 1);
  return true;
}

// The line floor's work on the bytes of a read: each line found. The count is returned so
// that the search is not optimized away.
std::size_t find_lines(const char* bytes, std::size_t size) {
  std::size_t lines = 0;
  const char* const end = bytes + size;
  for (const char* at = bytes; at < end; ++lines) {
    const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(end - at));
    if (cr == nullptr) break;
    at = static_cast<const char*>(cr) + 1;
  }
  return lines;
}

// The line floor's work on the bytes of a write: put together in `into` line by line.
void gather_lines(char* into, const char* bytes, std::size_t size) {
  const char* const end = bytes + size;
  for (const char* at = bytes; at < end;) {
    const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* const next = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
    std::memcpy(into, at, static_cast<std::size_t>(next - at));
    into += next - at;
    at = next;
  }
}

volatile std::size_t lines_found = 0;

enum class Mode { kFloor, kLines, kHot };

bool replay(const std::vector<Call>& calls, const std::vector<Source>& sources,
            std::vector<char>& buffer, const std::vector<char>& hot, Mode mode) {
  const bool lines = mode == Mode::kLines;
  std::vector<char> gathered(lines ? 1 << 20 : 0, 1);
  int descriptors[kSlots];
  for (int& descriptor : descriptors) descriptor = -1;
  for (int stream = 0; stream < 3; ++stream) descriptors[stream] = stream;
  std::size_t number = 0;
  for (const Call& call : calls) {
    ++number;
    const int fd = call.slot >= 0 ? descriptors[call.slot] : -1;
    std::int64_t got = 0;
    std::int64_t expected = call.result;
    switch (call.kind) {
      case Kind::kOpen:
        got = open(call.path.c_str(), static_cast<int>(call.flags), static_cast<mode_t>(call.mode));
        // The descriptor may differ from the recorded one: the slot maps it.
        if (got >= 0) descriptors[call.slot] = static_cast<int>(got);
        expected = got >= 0 ? got : call.result;
        break;
      case Kind::kRead:
        got = read(fd, buffer.data(), static_cast<std::size_t>(call.size));
        if (lines && got > 0) lines_found = lines_found + find_lines(buffer.data(), got);
        break;
      case Kind::kWrite:
        if (mode == Mode::kHot) {
          got = write(fd, hot.data(), static_cast<std::size_t>(call.size));
        } else if (lines && static_cast<std::size_t>(call.size) <= gathered.size()) {
          gather_lines(gathered.data(), sources[call.source].bytes + call.offset,
                       static_cast<std::size_t>(call.size));
          got = write(fd, gathered.data(), static_cast<std::size_t>(call.size));
        } else {
          got = write(fd, sources[call.source].bytes + call.offset,
                      static_cast<std::size_t>(call.size));
        }
        break;
      case Kind::kLseek:
        got = lseek(fd, call.size, static_cast<int>(call.flags));
        break;
      case Kind::kFtruncate:
        got = ftruncate(fd, call.size);
        break;
      case Kind::kClose:
        got = close(fd);
        descriptors[call.slot] = -1;
        break;
      case Kind::kRename:
        got = call.flags == 0
                  ? rename(call.path.c_str(), call.other_path.c_str())
                  : renameat2(AT_FDCWD, call.path.c_str(), AT_FDCWD, call.other_path.c_str(),
                              static_cast<unsigned>(call.flags));
        break;
      case Kind::kLink:
        got = link(call.path.c_str(), call.other_path.c_str());
        break;
      case Kind::kUnlink:
        got = unlink(call.path.c_str());
        break;
    }
    if (got != expected) {
      say("call " + std::to_string(number) + " of the plan gave " + std::to_string(got) +
          ", the recorded run " + std::to_string(expected));
      return false;
    }
  }
  return true;
}

// Instructions a second in the fastest of 31 loops of NOPs; 0 where it is not known.
double peak_instruction_rate() {
#if defined(__x86_64__)
  constexpr std::uint64_t kTurns = 20000000;
  constexpr double kPerTurn = 32;  // 30 NOPs, the decrement and the jump
  double best = 0;
  for (int round = 0; round < 31; ++round) {
    std::uint64_t turns = kTurns;
    const std::int64_t start = now_ns();
    asm volatile(
        "1:\n"
        ".rept 30\n"
        "nop\n"
        ".endr\n"
        "dec %0\n"
        "jnz 1b\n"
        : "+r"(turns)
        :
        : "cc");
    const double rate = kPerTurn * kTurns / static_cast<double>(now_ns() - start) * 1e9;
    if (rate > best) best = rate;
  }
  return best;
#else
  return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--rate") == 0) {
    const double rate = peak_instruction_rate();
    if (rate == 0) return 4;
    std::printf("instructions_per_second %.0f\n", rate);
    return 0;
  }
  const std::int64_t start = now_ns();
  Mode mode = Mode::kFloor;
  if (argc == 4 && std::strcmp(argv[3], "--lines") == 0) mode = Mode::kLines;
  if (argc == 4 && std::strcmp(argv[3], "--hot") == 0) mode = Mode::kHot;
  if (argc != 3 && mode == Mode::kFloor) {
    say("usage: bench_floor PLAN REPORT [--lines | --hot] | --rate");
    return 2;
  }
  std::vector<Call> calls;
  std::vector<Source> sources;
  std::vector<char> buffer;
  std::vector<char> hot;
  if (!load(argv[1], calls, sources, buffer, hot, mode == Mode::kHot)) return 2;
  const std::int64_t loaded = now_ns();
  if (!replay(calls, sources, buffer, hot, mode)) return 3;
  // The mappings go now, timed, rather than in the exit, untimed.
  const std::int64_t replayed = now_ns();
  for (const Source& source : sources)
    if (source.size > 0)
      munmap(const_cast<char*>(source.bytes), static_cast<std::size_t>(source.size));
  const std::int64_t unloaded = now_ns();
  // After the replay, so that the report's own open and write come after every call of it.
  const std::string report = "preload_ns " + std::to_string(loaded - start) + " unload_ns " +
                             std::to_string(unloaded - replayed) + "\n";
  const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
    say("cannot write the report");
    return 2;
  }
  close(fd);
  return 0;
}
