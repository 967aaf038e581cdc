// Whole runs on the POSIX host's own file layer and console, with its raw calls failing by
// count: the run, in a scratch directory mapped as C: with a log and an ID list that take
// several 64 KiB host reads and an output that takes several host writes, is repeated with
// raw call N failing (once, then from N on) in each way a host call fails, or with a break
// raised at call N, for N = 1, 2, ... until the run makes fewer than N calls. Every run must
// end in the run-time error report, a stop or the complete output; a file holds whole
// 128-byte blocks of its true bytes, and after a break at least every block handed on.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/break.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/file_system.h"
#include "platform/posix/services.h"
#include "platform/unix/console.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "tests/support/faulty_host_calls.h"
#include "tests/support/temp_directory.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::ExitCodeOf;
using testing::FaultPlan;
using testing::FaultyConsoleOutput;
using testing::FaultyFileCalls;
using testing::HostFault;
using testing::ReadFile;
using testing::Str;
using testing::TempDirectory;

constexpr std::size_t kBlock = 128;
constexpr int kMessages = 900;
constexpr int kListed = 1500;

const std::string kHandles[] = {Str(Sjis<"たろう">()), Str(Sjis<"はなこ">()),
                                Str(Sjis<"じろう">())};

std::string id_of(int entry) {
  char id[16];
  std::snprintf(id, sizeof id, "A%07d", entry);
  return id;
}

// 1500 entries with remarks, and a comment line before every tenth: over 64 KiB.
const std::string& id_list() {
  static const std::string list = [] {
    std::string bytes = Str(Sjis<"; 会員名簿：ID、ハンドル、備考\r\n">());
    for (int entry = 1; entry <= kListed; ++entry) {
      if (entry % 10 == 0) bytes += "; the next ten members of the room\r\n";
      bytes += id_of(entry) + " " + kHandles[entry % 3] + "\tremark of member " +
               std::to_string(entry) + "\r\n";
    }
    return bytes;
  }();
  return list;
}

// Every tenth poster is not in the list: the console's notices of them make its text take
// more than one batch.
bool listed(int message) { return message % 10 != 0; }
int entry_of(int message) {
  return listed(message) ? message * 7 % kListed + 1 : kListed + message;
}
std::string poster_of(int message) { return id_of(entry_of(message)); }

std::string number_of(int message) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", message);
  return number;
}

std::string text_line(int message, int line) {
  return "line " + std::to_string(line) + " of message " + number_of(message) + ": " +
         std::string(static_cast<std::size_t>(30 + (message + line) % 40), 'a' + line);
}

// 900 messages of four text lines each: about 300 KB.
const std::string& log_bytes() {
  static const std::string log = [] {
    std::string bytes;
    for (int message = 1; message <= kMessages; ++message) {
      bytes += number_of(message) + "  [94/06/01 21:05]  " + poster_of(message) +
               "      title of " + number_of(message) + "\r\n";
      for (int line = 1; line <= 4; ++line) bytes += text_line(message, line) + "\r\n";
    }
    return bytes;
  }();
  return log;
}

// What the run appends to HP.MES: the title line, then each message's two entry lines, an
// empty line and its text; an unlisted poster, and without the list every poster, has the
// blank handle.
std::string converted(bool with_list) {
  std::string bytes =
      Str(Sjis<"- TORVEX  MES(99):HP→会議室形式変換プログラム Ver 1.00 [01/Jun/94] -\r\n">());
  for (int message = 1; message <= kMessages; ++message) {
    const std::string handle = with_list && listed(message)
                                   ? kHandles[entry_of(message) % 3] + std::string(12, ' ')
                                   : std::string(18, ' ');
    bytes += number_of(message) + "/" + number_of(message) + "   " + poster_of(message) + "  " +
             handle + "title of " + number_of(message) + "\r\n";
    bytes += "(99)   94/06/01 21:05\r\n\r\n";
    for (int line = 1; line <= 4; ++line) bytes += text_line(message, line) + "\r\n";
  }
  return bytes;
}

// Two whole blocks of an earlier run's output, for -A.
const std::string kEarlier = std::string(126, 'e') + "\r\n" + std::string(126, 'f') + "\r\n";

const std::string kNoListNotice =
    Str(Sjis<" ＩＤファイルが見つかりません！ すべて代替ハンドルを使用します。 \r\n">());
const std::string kUsageStart = "\r\nusage : TORVEX [log file name] [option] <CR>\r\n";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file system as the program sees it, counting for each open file the bytes handed on
// to it (the first of them at the last Seek) by the calls that returned; and telling the
// console's plan when the files' end has come.
class HandOnLedger final : public FileSystem {
 public:
  HandOnLedger(FileSystem& files, FaultPlan& plan) : files_(files), plan_(plan) {}

  // The most bytes that the calls handed on to the file opened last as `name` or as a path
  // that ends in it (upper case).
  std::int64_t HandedOn(const std::string& name) const {
    std::int64_t most = 0;
    for (const auto& [opened, floor] : floor_by_name_) {
      if (opened == name || ends_with(opened, "\\" + name)) most = std::max(most, floor);
    }
    return most;
  }

  OpenResult Open(ByteView name, OpenMode mode) override {
    const OpenResult result = files_.Open(name, mode);
    if (result.failure == kOk) {
      std::string upper = Str(name);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      open_[result.handle] = {upper, 0};
      floor_by_name_[upper] = 0;
    }
    return result;
  }
  Failure ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) override {
    return files_.ReadAhead(file, consumed, bytes);
  }
  Failure FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                        ByteView* bytes) override {
    return files_.FillReadAhead(file, consumed, wanted, bytes);
  }
  Failure Write(FileHandle file, ByteView bytes) override {
    const Failure failure = files_.Write(file, bytes);
    if (failure == kOk) Moved(file, static_cast<std::int64_t>(bytes.size()));
    return failure;
  }
  Failure WriteRoom(FileHandle file, std::size_t handed_on, std::span<std::uint8_t>* room,
                    const std::size_t* committed) override {
    const Failure failure = files_.WriteRoom(file, handed_on, room, committed);
    if (failure == kOk) Moved(file, static_cast<std::int64_t>(handed_on));
    return failure;
  }
  Failure Size(FileHandle file, std::int64_t* size) override { return files_.Size(file, size); }
  Failure Seek(FileHandle file, std::int64_t offset) override {
    const Failure failure = files_.Seek(file, offset);
    if (failure == kOk && open_.count(file) != 0) open_[file].position = offset;
    return failure;
  }
  Failure Truncate(FileHandle file, std::int64_t size) override {
    const Failure failure = files_.Truncate(file, size);
    if (failure == kOk && open_.count(file) != 0) {
      std::int64_t& floor = floor_by_name_[open_[file].name];
      floor = std::min(floor, size);
    }
    return failure;
  }
  Failure Close(FileHandle file) override {
    open_.erase(file);
    return files_.Close(file);
  }
  // The counting of console writes without a deadline starts again at every end of the files:
  // after the last one (the break's) there must be none.
  void FlushHandedOn() override {
    plan_.files_flushed = true;
    plan_.blocking_after_flush = 0;
    files_.FlushHandedOn();
  }
  DosDirectory CurrentDirectory() const override { return files_.CurrentDirectory(); }
  EntryKind Kind(ByteView name) override { return files_.Kind(name); }
  Failure Rename(ByteView old_name, ByteView new_name) override {
    return files_.Rename(old_name, new_name);
  }
  Failure Delete(ByteView name) override { return files_.Delete(name); }
  Failure SizeOf(ByteView name, std::int64_t* size) override { return files_.SizeOf(name, size); }
  FileIdentity IdentityOf(ByteView name) override { return files_.IdentityOf(name); }
  FileIdentity Identity(FileHandle file) override { return files_.Identity(file); }
  void LockFile(ByteView name) override { files_.LockFile(name); }
  void UnlockFile() override { files_.UnlockFile(); }
  std::int64_t DriveFreeBytes(int drive) override { return files_.DriveFreeBytes(drive); }

 private:
  struct OpenFile {
    std::string name;
    std::int64_t position = 0;
  };
  void Moved(FileHandle file, std::int64_t bytes) {
    if (open_.count(file) == 0) return;
    OpenFile& open = open_[file];
    open.position += bytes;
    std::int64_t& floor = floor_by_name_[open.name];
    floor = std::max(floor, open.position);
  }

  FileSystem& files_;
  FaultPlan& plan_;
  std::map<FileHandle, OpenFile> open_;
  std::map<std::string, std::int64_t> floor_by_name_;
};

// The fake process, whose end also ends the raw calls: the throw that ends the run in the
// test unwinds through the run's own objects, whose ends would write what a real end of the
// process never does.
class EndingProcess final : public Process {
 public:
  EndingProcess(testing::FakeProcess& process, FaultPlan& plan) : process_(process), plan_(plan) {}

  int ParameterCount() override { return process_.ParameterCount(); }
  Parameter ParameterText(int index) override { return process_.ParameterText(index); }
  PathText EnvironmentValue(ByteView name) override { return process_.EnvironmentValue(name); }
  Date TodayDate() override { return process_.TodayDate(); }
  Failure WriteStandardOutput(ByteView bytes) override {
    return process_.WriteStandardOutput(bytes);
  }
  [[noreturn]] void Exit(int code) override {
    plan_.ended = true;
    process_.Exit(code);
  }

 private:
  testing::FakeProcess& process_;
  FaultPlan& plan_;
};

struct Configuration {
  const char* name;
  std::vector<std::string> parameters;
  bool backup;  // -B: the log becomes HP.BAK and is read there
  bool append;  // -A: HP.MES holds kEarlier before the run
};

const Configuration kConfigurations[] = {
    {"plain", {}, false, false},
    {"-B -A", {"-B", "-A"}, true, true},
};

// What one run left, read while its file system and console still stand, so that nothing
// their ends would still write counts.
struct Ending {
  int code = 0;
  std::string log, backup, id_list, output, console, report;
  bool has_log = false, has_backup = false;
  std::int64_t handed_on = 0;
};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Ending run_once(const Configuration& configuration, FaultPlan& file_plan, FaultPlan& console_plan) {
  const TempDirectory scratch;
  const std::string& dir = scratch.path();
  scratch.Write("HP.LOG", log_bytes());
  scratch.Write("ID.LST", id_list());
  if (configuration.append) scratch.Write("HP.MES", kEarlier);
  const TempDirectory beside;
  const std::string console_path = beside.path() + "/console";
  const int console_fd = ::open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Ending ending;
  {
    FaultyFileCalls calls(file_plan);
    const std::string drives = "C=" + dir;
    PosixFileSystem real_files(PosixDriveMap::Build(drives.c_str(), dir, &CanonicalHostDirectory),
                               calls);
    HandOnLedger files(real_files, console_plan);
    PosixConsole::Output own_output;
    own_output.Bind(console_fd, /*terminal=*/false);
    FaultyConsoleOutput output(own_output, console_plan);
    PosixConsole console(console_fd, ConsoleEncoding::kShiftJis, /*is_terminal=*/false, 80, 25,
                         &output);
    testing::FakeProcess process;
    process.parameters = configuration.parameters;
    EndingProcess ending_process(process, file_plan);
    Host host{files, console, ending_process};
    ArmBreak(host);
    ending.code = ExitCodeOf([&] { torvex::Run(host); });
    ArmBreak(host);  // a break raised after the last poll goes no further
    ending.has_log = exists(dir + "/HP.LOG");
    ending.has_backup = exists(dir + "/HP.BAK");
    ending.log = ReadFile(dir + "/HP.LOG");
    ending.backup = ReadFile(dir + "/HP.BAK");
    ending.id_list = ReadFile(dir + "/ID.LST");
    ending.output = ReadFile(dir + "/HP.MES");
    ending.console = ReadFile(console_path);
    ending.report = process.standard_output;
    ending.handed_on = files.HandedOn("HP.MES");
  }
  ::close(console_fd);
  return ending;
}

// Where the first difference lies, for a failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return "HP.MES has " + std::to_string(actual.size()) + " of " + std::to_string(expected.size()) +
         " bytes, the first difference at byte " + std::to_string(at.first - actual.begin());
}

// What every run must leave. `broken`: the run ended by a break (raised or a console gone).
void check_ending(const Configuration& configuration, const Ending& ending, const FaultPlan& plan,
                  bool broken) {
  // The log is never harmed: under its own name, or under the backup name after -B's rename.
  const bool log_kept = ending.has_log && !ending.has_backup && ending.log == log_bytes();
  const bool log_moved =
      configuration.backup && !ending.has_log && ending.has_backup && ending.backup == log_bytes();
  EXPECT_TRUE(log_kept || log_moved) << "the log was harmed";
  EXPECT_EQ(ending.id_list, id_list()) << "the ID list was harmed";

  const std::string earlier = configuration.append ? kEarlier : "";
  const bool list_missed = ending.console.find(kNoListNotice) != std::string::npos;
  const std::string expected = earlier + converted(!list_missed);
  const std::string& output = ending.output;
  const bool prefix =
      output.size() <= expected.size() && expected.compare(0, output.size(), output) == 0;
  EXPECT_TRUE(prefix) << first_difference(expected, output);
  EXPECT_TRUE(output.size() % kBlock == 0 || output == expected)
      << "HP.MES ends inside a block: " << output.size() << " bytes";
  EXPECT_GE(output.size(), earlier.size()) << "appending emptied the earlier output";

  if (broken) {
    EXPECT_EQ(ending.code, kBreakExitCode);
    EXPECT_EQ(ending.report, "");
    EXPECT_GE(static_cast<std::int64_t>(output.size()), ending.handed_on)
        << "a block handed on before the break is missing";
    EXPECT_EQ(plan.blocking_after_flush, 0) << "a console write on the break's way could block";
    return;
  }
  if (ending.code == 0) {
    EXPECT_EQ(output, expected) << "exit code 0 with " << first_difference(expected, output);
    EXPECT_EQ(ending.report, "");
    return;
  }
  if (ending.code == 1) {
    EXPECT_EQ(ending.report, "");
    EXPECT_NE(ending.console.rfind(kUsageStart), std::string::npos)
        << "exit code 1 without the usage screen";
    return;
  }
  EXPECT_EQ(plan.injected.count(static_cast<Failure>(ending.code)), 1u)
      << "exit code " << ending.code << " is no failure the fault gave";
  EXPECT_TRUE(ending.report.size() == 33 && ending.report.compare(0, 14, "Runtime error ") == 0 &&
              ends_with(ending.report, ".\r\n"))
      << "not the run-time error report: " << ::testing::PrintToString(ending.report);
}

// How the runs of one sweep ended.
struct Sweep {
  int fired = 0;
  int normal = 0;
  int broken = 0;
  int reports = 0;
  int unserved = 0;  // breaks raised after the last poll
};

enum class Counted { kFileCalls, kConsoleWrites, kBoth };

// N = 1, 2, ... until the run makes fewer than N counted calls; that run must end normally
// with the whole output. A break raised after the run's last poll of it (in the last calls:
// the output's last write and the closes, the console's last hand-on) is not served: from
// the first such N on, every run ends normally with the whole output. Stops at the first N
// that fails a check.
Sweep sweep(const Configuration& configuration, HostFault fault, bool from_then_on,
            Counted counted) {
  Sweep result;
  int unserved_from = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(std::string(configuration.name) + ", call " + std::to_string(n) +
                 (from_then_on ? " and on" : ""));
    FaultPlan armed;
    armed.fault = fault;
    armed.at = n;
    armed.from_then_on = from_then_on;
    FaultPlan unarmed;
    FaultPlan& file_plan = counted == Counted::kConsoleWrites ? unarmed : armed;
    FaultPlan& console_plan = counted == Counted::kFileCalls ? unarmed : armed;
    // One count over both kinds of call: the two plans are one.
    const Ending ending =
        run_once(configuration, file_plan, counted == Counted::kBoth ? file_plan : console_plan);
    if (armed.fired == 0) {
      EXPECT_LT(armed.calls, n) << "a call was made that the fault did not hit";
      EXPECT_EQ(ending.code, 0);
      EXPECT_EQ(ending.output, (configuration.append ? kEarlier : "") + converted(true));
      return result;
    }
    const bool unserved = fault == HostFault::kBreak && ending.code == 0;
    if (unserved && unserved_from == 0) unserved_from = n;
    EXPECT_TRUE(unserved || unserved_from == 0)
        << "a break was served after one at call " << unserved_from << " was not";
    const bool broken = !unserved && (fault == HostFault::kBreak || fault == HostFault::kGone);
    check_ending(configuration, ending, armed, broken);
    result.unserved += unserved;
    ++result.fired;
    result.normal += ending.code == 0;
    result.broken += ending.code == kBreakExitCode;
    result.reports += ending.code > 1 && ending.code != kBreakExitCode;
    if (::testing::Test::HasFailure()) return result;
  }
}

struct FaultCase {
  const char* name;
  HostFault fault;
  Counted counted;
  bool always_completes;  // the run goes on after the fault and converts everything
};

const FaultCase kFaults[] = {
    {"file EIO", HostFault::kIoError, Counted::kFileCalls, false},
    {"file ENOSPC", HostFault::kDiskFull, Counted::kFileCalls, false},
    {"file short write", HostFault::kShortWrite, Counted::kFileCalls, true},
    {"file EINTR", HostFault::kInterrupted, Counted::kFileCalls, true},
    {"file EPIPE", HostFault::kBrokenPipe, Counted::kFileCalls, false},
    {"console EIO", HostFault::kIoError, Counted::kConsoleWrites, false},
    {"console ENOSPC", HostFault::kDiskFull, Counted::kConsoleWrites, false},
    {"console short write", HostFault::kShortWrite, Counted::kConsoleWrites, true},
    {"console EINTR", HostFault::kInterrupted, Counted::kConsoleWrites, true},
    {"console EPIPE", HostFault::kBrokenPipe, Counted::kConsoleWrites, false},
    {"console gone", HostFault::kGone, Counted::kConsoleWrites, false},
};

TEST(RealHostFaults, EveryRawCallFailingEndsInTheReportAStopOrTheWholeOutput) {
  for (const Configuration& configuration : kConfigurations) {
    for (const FaultCase& fault : kFaults) {
      for (const bool from_then_on : {false, true}) {
        SCOPED_TRACE(fault.name);
        const Sweep ends = sweep(configuration, fault.fault, from_then_on, fault.counted);
        if (::testing::Test::HasFailure()) return;
        EXPECT_GT(ends.fired, 0);
        if (fault.always_completes) {
          EXPECT_EQ(ends.normal, ends.fired);
        }
        if (fault.fault == HostFault::kGone) {
          EXPECT_EQ(ends.broken, ends.fired);
        }
        // A failed hand-on of the console's is never a success.
        if (fault.counted == Counted::kConsoleWrites && !fault.always_completes &&
            fault.fault != HostFault::kGone) {
          EXPECT_EQ(ends.reports, ends.fired);
        }
      }
    }
  }
}

TEST(RealHostBreaks, ABreakAtEveryRawCallEndsWith255AndEveryBlockHandedOn) {
  for (const Configuration& configuration : kConfigurations) {
    const Sweep ends = sweep(configuration, HostFault::kBreak, false, Counted::kBoth);
    if (::testing::Test::HasFailure()) return;
    EXPECT_GT(ends.fired, 0);
    EXPECT_EQ(ends.broken + ends.unserved, ends.fired);
    EXPECT_LE(ends.unserved, 4) << "breaks go unserved before the run's last calls";
  }
}

}  // namespace
}  // namespace torvex
