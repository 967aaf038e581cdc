// libFuzzer target: one whole run of the program on the fake host per input (the format is in
// tests/fuzz/fuzz_input.h), then the checks of what every run must leave. A check that fails
// prints what it found and aborts, so libFuzzer keeps the input as a crash.
//
//   a. The run ended through one of its ends, with the console finished and the cursor shown:
//      exit 0 after the summary line, 1 after the usage screen, 255 (break) with nothing on
//      the standard output, or the run-time error report alone on the standard output with
//      its failure number as exit code; a run-time error only when the plan made something
//      fail.
//   b. The files the run reads (the configuration, the log, the ID list) keep their bytes:
//      none of them is written or deleted, and the log's bytes survive the backup rename
//      under the new name. The run writes one file at most, in 128-byte blocks (a shorter
//      block only at the close), and deletes only a file that is in a rename's way.
//   c. A run on a limited disk leaves a prefix of what the same run leaves on an unlimited
//      disk, and when the two differ the limited run ended with the disk-full report, or
//      both stopped alike for another failure (the end writes what was collected as far as
//      the disk takes it).
//   d. A failed file call that the run carries on from (it ends with exit code 0) leaves the
//      output that the same run without the failure leaves, unless the failure made the run
//      take its configuration or its ID list from another file or go without one (or said
//      that a file is missing: failures 2 and 3), or kept it from looking at an ID list that
//      the run without the failure refuses as UTF-8.
//   e. How the bytes arrive and leave changes nothing: the run without the file fault, made
//      again with a read window of one byte and with one of the larger windows (each with a
//      write room of its own), leaves every file, the console transcript, the standard output
//      and the exit code byte for byte as with the fake's default window and room. On a
//      limited disk the reruns keep the default room: the disk fills at the write of a whole
//      room, so the room's size says where a full disk stops the run (check c judges that).
//   f. The free-space stop and warning come when the sizes the run saw call for them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "platform/dos_path.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/bytes.h"
#include "tests/support/case_file.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex::testing {
namespace {

constexpr std::size_t kBlock = 128;

// What the run is doing when it opens a file for reading.
constexpr const char* kConfiguration = "the configuration";
constexpr const char* kLog = "the log";  // or the old output, whose size it asks
constexpr const char* kIdList = "the ID list";
// The ID list opened before the output is made, to look at its start.
constexpr const char* kIdListLook = "the ID list, looked at before the output";

// How a file opened for reading comes into a run, as an index: 0 not at all, then each phase.
int phase_index(const char* phase) {
  return phase == kConfiguration                    ? 1
         : phase == kLog                            ? 2
         : phase == kIdList || phase == kIdListLook ? 3
                                                    : 0;
}

// One bit for each thing a file is read as.
unsigned role_bit(const char* phase) {
  return phase == kIdListLook ? 1u << 4 : 1u << phase_index(phase);
}

// Counters that libFuzzer adds to its coverage (its extra-counters section), one for each
// way the files of a run relate: the output being a file that was opened for reading, a file
// read in two roles or after being written, a deleted or renamed input. No code path of the
// program tells these apart, so without them an input that makes the output the ID list
// would look like any other and be dropped.
enum Relation { kOpenedForWriting, kOpenedForReading, kReadAfterWriting, kRenamed, kDeleted };
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t relation_counters[5 * 16];

// `a` and `b` from 0 to 3: phase indexes or flags.
void note(Relation relation, int a, int b) {
  std::uint8_t& counter = relation_counters[relation * 16 + (a & 3) * 4 + (b & 3)];
  if (counter < 255) ++counter;
}

// One file the run may touch, followed through renames: a file that existed at the start,
// or one the run created.
struct FileRecord {
  std::string path;  // where it is now; empty once deleted
  bool existed = false;
  std::string start;                // its bytes at the start
  const char* opened_as = nullptr;  // what it was first opened for reading as; null if never
  const char* read_as = nullptr;    // what it was first read as; null if never
  unsigned read_roles = 0;          // RoleBit of everything it was read as
  bool written = false;             // opened for writing (created, or updated for appending)
  bool deleted = false;
};

// The sizes the run saw before it wrote its output: the log's, the output drive's free space
// and the old output's (-1 where a size could not be taken).
struct SpaceSeen {
  bool log_measured = false;
  std::int64_t log = -1;
  bool free_asked = false;
  std::int64_t free = 0;
  bool output_measured = false;
  std::int64_t output = -1;
};

// A file system that passes every call to the fake and notes what the run does to each file.
class RecordingFileSystem final : public FileSystem {
 public:
  RecordingFileSystem(FakeFileSystem& fake, const FakeConsole& console)
      : fake_(fake), console_(console) {
    for (const auto& [path, bytes] : fake.files) {
      record_at_[path] = records.size();
      records.push_back({path, true, bytes});
    }
  }

  OpenResult Open(ByteView name, OpenMode mode) override {
    const std::string full = name.empty() ? std::string() : fake_.Full(Str(name));
    const OpenResult opened = fake_.Open(name, mode);
    if (opened.failure != kOk || full.empty()) return opened;
    if (record_at_.count(full) == 0) {
      record_at_[full] = records.size();
      records.push_back({full, false, ""});
    }
    FileRecord& record = records[record_at_[full]];
    const char* phase = Phase();
    // Between the banner and the ID list's file line the run opens the log for reading, and
    // then the ID list, to look at its start before anything is written.
    if (mode == OpenMode::kRead && phase == kLog) {
      if (!log_record_) log_record_ = record_at_[full];
      if (*log_record_ != record_at_[full]) phase = kIdListLook;
    }
    if (mode == OpenMode::kRead) {
      note(kOpenedForReading, phase_index(phase), phase_index(record.opened_as));
      if (record.written) note(kReadAfterWriting, phase_index(phase), record.existed);
      if (record.opened_as == nullptr) record.opened_as = phase;
    } else {
      note(kOpenedForWriting, phase_index(record.opened_as), record.existed);
      record.written = true;
    }
    handles_[opened.handle] = {record_at_[full], mode, phase, opened.device, true, false};
    return opened;
  }
  Failure ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) override {
    NoteRead(file, "ReadAhead");
    return fake_.ReadAhead(file, consumed, bytes);
  }
  Failure FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                        ByteView* bytes) override {
    NoteRead(file, "FillReadAhead");
    return fake_.FillReadAhead(file, consumed, wanted, bytes);
  }
  Failure Write(FileHandle file, ByteView bytes) override {
    NoteHandedOn(file, bytes.size(), "Write");
    return fake_.Write(file, bytes);
  }
  Failure WriteRoom(FileHandle file, std::size_t handed_on, std::span<std::uint8_t>* room,
                    const std::size_t* committed) override {
    if (handed_on > 0) NoteHandedOn(file, handed_on, "WriteRoom");
    return fake_.WriteRoom(file, handed_on, room, committed);
  }
  Failure Size(FileHandle file, std::int64_t* size) override {
    Used(file, "Size");
    return fake_.Size(file, size);
  }
  Failure Seek(FileHandle file, std::int64_t offset) override {
    Used(file, "Seek");
    return fake_.Seek(file, offset);
  }
  Failure Truncate(FileHandle file, std::int64_t size) override {
    if (const Handle* handle = Used(file, "Truncate"); handle && handle->mode == OpenMode::kRead) {
      Misuse("a file opened for reading was cut");
    }
    return fake_.Truncate(file, size);
  }
  Failure Close(FileHandle file) override {
    if (Handle* handle = Used(file, "Close"); handle != nullptr) handle->open = false;
    return fake_.Close(file);
  }
  void FlushHandedOn() override { fake_.FlushHandedOn(); }

  DosDirectory CurrentDirectory() const override { return fake_.CurrentDirectory(); }
  EntryKind Kind(ByteView name) override { return fake_.Kind(name); }
  Failure Rename(ByteView old_name, ByteView new_name) override {
    const std::string from = fake_.Full(Str(old_name));
    const std::string to = fake_.Full(Str(new_name));
    const Failure failure = fake_.Rename(old_name, new_name);
    if (failure != kOk) {
      in_the_way_ = to;
      return failure;
    }
    if (const auto found = record_at_.find(from); found != record_at_.end()) {
      note(kRenamed, phase_index(records[found->second].opened_as), records[found->second].written);
      records[found->second].path = to;
      record_at_[to] = found->second;
      record_at_.erase(found);
    }
    return failure;
  }
  Failure Delete(ByteView name) override {
    const std::string full = fake_.Full(Str(name));
    const Failure failure = fake_.Delete(name);
    if (failure != kOk) return failure;
    if (full != in_the_way_) Misuse("deleted " + full + ", which no rename found in its way");
    if (const auto found = record_at_.find(full); found != record_at_.end()) {
      note(kDeleted, phase_index(records[found->second].opened_as), records[found->second].written);
      records[found->second].deleted = true;
      records[found->second].path.clear();
      record_at_.erase(found);
    }
    return failure;
  }
  Failure SizeOf(ByteView name, std::int64_t* size) override {
    const Failure failure = fake_.SizeOf(name, size);
    const std::int64_t seen = failure == kOk ? *size : -1;
    // The run measures the log first, then the drive's free space, then the output.
    if (!space.log_measured) {
      space.log_measured = true;
      space.log = seen;
    } else if (space.free_asked && !space.output_measured) {
      space.output_measured = true;
      space.output = seen;
    }
    return failure;
  }
  FileIdentity IdentityOf(ByteView name) override { return fake_.IdentityOf(name); }
  FileIdentity Identity(FileHandle file) override { return fake_.Identity(file); }
  void LockFile(ByteView name) override { fake_.LockFile(name); }
  void UnlockFile() override { fake_.UnlockFile(); }
  std::int64_t DriveFreeBytes(int drive) override {
    const std::int64_t free = fake_.DriveFreeBytes(drive);
    if (!space.free_asked) {
      space.free_asked = true;
      space.free = free;
    }
    return free;
  }

  SpaceSeen space;
  std::vector<FileRecord> records;
  std::vector<std::string> misuses;  // calls no run may make, in order

 private:
  struct Handle {
    std::optional<std::size_t> record;  // none for the standard input or output
    OpenMode mode = OpenMode::kRead;
    const char* phase = nullptr;  // what the run was doing when it opened the file
    bool device = false;
    bool open = false;
    bool short_block = false;  // a write shorter than a block was handed on
  };

  // The handle of a call, noting a call on a handle that is not open.
  Handle* Used(FileHandle file, const char* call) {
    const auto found = handles_.find(file);
    if (found == handles_.end() || !found->second.open) {
      Misuse(std::string(call) + " on a file that is not open");
      return nullptr;
    }
    return &found->second;
  }

  void Misuse(const std::string& what) { misuses.push_back(what); }

  // A read: the first one of a file opened for reading says what the file is read as.
  void NoteRead(FileHandle file, const char* call) {
    const Handle* handle = Used(file, call);
    if (handle == nullptr || !handle->record) return;
    FileRecord& record = records[*handle->record];
    if (handle->mode == OpenMode::kRead && record.read_as == nullptr) {
      record.read_as = handle->phase;
    }
    if (handle->mode == OpenMode::kRead) record.read_roles |= role_bit(handle->phase);
    if (handle->mode == OpenMode::kCreate) Misuse("a read from a file opened to be created");
  }

  // Bytes handed on to a file: a disk file takes whole blocks, a part of one only last.
  void NoteHandedOn(FileHandle file, std::size_t count, const char* call) {
    Handle* handle = Used(file, call);
    if (handle == nullptr || !handle->record) return;
    if (handle->mode == OpenMode::kRead) Misuse("a write to a file opened for reading");
    if (handle->device) return;
    if (handle->short_block) {
      Misuse("a block shorter than 128 bytes was handed on before the end of the file");
    }
    if (count % kBlock != 0) handle->short_block = true;
  }

  // What a file opened for reading now is, from how far the console has got: before the
  // banner the run looks for its configuration, after the ID list's file line it reads the
  // list; in between it prepares the log and the output (and looks at the list's start).
  const char* Phase() const {
    static const std::string banner = Str(Sjis<"<<<<< ＨＰログ→ＮＩＦ形式変換フィルター >>>>>">());
    static const std::string id_line = Str(Sjis<"［ＩＤファイル　＝　">());
    const std::string& shown = console_.transcript;
    if (shown.find(banner) == std::string::npos) return kConfiguration;
    if (shown.find(id_line) == std::string::npos) return kLog;
    return kIdList;
  }

  FakeFileSystem& fake_;
  const FakeConsole& console_;
  std::map<std::string, std::size_t> record_at_;
  std::map<FileHandle, Handle> handles_;
  std::string in_the_way_;                 // the new name of the last rename that failed
  std::optional<std::size_t> log_record_;  // the first file opened for reading after the banner
};

struct Outcome {
  bool limited = false;  // the disk limit of the plan applied
  bool faulty = false;   // the file fault of the plan applied
  int code = 0;          // -1: Run returned
  std::string standard_output;
  std::string transcript;
  bool finished = false;  // the console was finished at the end
  bool cursor_hidden = false;
  std::map<std::string, std::string> files;
  std::vector<FileRecord> records;
  std::vector<std::string> misuses;
  SpaceSeen space;
};

const FuzzInput* current_input = nullptr;

[[noreturn]] void Fail(const Outcome& run, const std::string& what) {
  const FuzzInput& input = *current_input;
  std::string parameters;
  for (const std::string& parameter : SplitParameters(input.command_line)) {
    parameters += " [" + parameter + "]";
  }
  std::fprintf(stderr,
               "\n*** torvex whole run: %s\n"
               "plan: %s%s%s\nparameters:%s\nexit code: %d\nstandard output:\n%s\nconsole:\n%s\n",
               what.c_str(), PlanText(input.plan).c_str(),
               run.limited ? "" : " (rerun without the disk limit)",
               run.faulty ? "" : " (rerun without the file fault)", parameters.c_str(), run.code,
               RenderBytes(run.standard_output).c_str(), RenderBytes(run.transcript).c_str());
  for (const FileRecord& record : run.records) {
    const std::string end = record.deleted ? "" : run.files.at(record.path);
    if (record.existed && (record.deleted || end != record.start)) {
      std::fprintf(stderr, "file %s at the start:\n%s\n", record.path.c_str(),
                   RenderBytes(record.start).c_str());
    }
    if (record.deleted) {
      std::fprintf(stderr, "(deleted at the end)\n");
    } else {
      std::fprintf(stderr, "%s %s%s:\n%s\n", record.existed ? "file" : "created",
                   record.path.c_str(), record.existed && end != record.start ? " at the end" : "",
                   RenderBytes(end).c_str());
    }
  }
  std::abort();
}

// Every ancestor directory of a full path ("C:\A\B\X" gives C:\A\B and C:\A).
void add_parents(const std::string& full, std::set<std::string>& directories) {
  std::string path = full;
  for (;;) {
    const std::size_t slash = static_cast<std::size_t>(LastComponentStart(Bytes(path))) - 2;
    if (slash <= 2 || slash >= path.size()) return;
    path.resize(slash);
    directories.insert(path);
  }
}

// How the fake hands the bytes over: at most `read` bytes ahead a time, rooms of `room` bytes.
struct Transfer {
  std::size_t read = FakeFileSystem().read_window;
  std::size_t room = FakeFileSystem().write_room;
};

// The run of `input`; `limited`: with the plan's disk limit, `faulty`: with its file fault.
Outcome run_once(const FuzzInput& input, bool limited, bool faulty = true,
                 Transfer transfer = Transfer()) {
  FakeHost fake;
  FakeFileSystem& files = fake.files;
  files.read_window = transfer.read;
  files.write_room = transfer.room;
  for (const std::string& directory : input.directories) {
    if (directory.empty()) continue;
    const std::string full = files.Full(directory);
    files.directories.insert(full);
    add_parents(full, files.directories);
  }
  for (const auto& [name, bytes] : input.files) {
    if (name.empty()) continue;
    const std::string full = files.Full(name);
    files.files[full] = bytes;
    add_parents(full, files.directories);
  }
  const FaultPlan& plan = input.plan;
  if (faulty) files.fail_at = plan.file_call;
  files.fail_from_then_on = plan.file_from_then_on;
  files.fault = static_cast<Failure>(plan.file_fault);
  if (limited) files.space_left = plan.space;
  if (plan.free != -1) {
    for (const char drive : files.drives) files.free_bytes[drive] = plan.free;
  }
  files.rename_failure = static_cast<Failure>(plan.rename_failure);
  files.delete_failure = static_cast<Failure>(plan.delete_failure);
  fake.console.fail_at = plan.console_call;
  fake.console.fail_from_then_on = plan.console_from_then_on;
  fake.console.fault = static_cast<Failure>(plan.console_fault);
  fake.process.parameters = SplitParameters(input.command_line);
  if (!input.path.empty()) fake.process.environment["PATH"] = input.path;

  Outcome run;
  run.limited = limited;
  run.faulty = faulty;
  {
    RecordingFileSystem recorder(files, fake.console);
    Host host{recorder, fake.console, fake.process};
    try {
      torvex::Run(host);
      run.code = -1;
    } catch (const ProcessEnded& ended) {
      run.code = ended.code;
    } catch (...) {
      run.code = -2;
    }
    run.records = recorder.records;
    run.misuses = recorder.misuses;
    run.space = recorder.space;
  }
  run.standard_output = fake.process.standard_output;
  run.transcript = fake.console.transcript;
  const std::string_view events = fake.console.events;
  run.finished = events.size() >= 8 && events.substr(events.size() - 8) == "[finish]";
  run.cursor_hidden = fake.console.cursor_hidden;
  run.files = files.files;
  if (run.code == -2) Fail(run, "an exception other than the end of the process left the run");
  return run;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "Runtime error NNN at XXXX:YYYY." CR LF with NNN the exit code and a source file number
// other than 0000; empty when it is, else what is wrong.
std::string report_fault(const std::string& out, int code) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", code);
  const std::string start = std::string("Runtime error ") + number + " at ";
  if (out.size() != start.size() + 12 || out.compare(0, start.size(), start) != 0 ||
      !ends_with(out, ".\r\n") || out[start.size() + 4] != ':') {
    return "the standard output is not the run-time error report of exit code " +
           std::to_string(code);
  }
  for (std::size_t i = start.size(); i < start.size() + 9; ++i) {
    if (i != start.size() + 4 && !is_upper_hex(out[i])) return "the report's site is not XXXX:YYYY";
  }
  if (out.compare(start.size(), 4, "0000") == 0) {
    return "the report names source file 0000: a check in a file the site table lacks";
  }
  return "";
}

// "--help" or "--version", whichever comes first among the parameters; empty without them.
std::string first_long_option() {
  for (const std::string& parameter : SplitParameters(current_input->command_line)) {
    if (parameter == "--help" || parameter == "--version") return parameter;
  }
  return "";
}

void check_end(const FaultPlan& plan, const Outcome& run) {
  static const std::string usage_end =
      Str(Sjis<"       -K ････････ コメント文字列を出力する　           (しない)\r\n">());
  static const std::string no_messages =
      Str(Sjis<"  ＨＰの会議室ログは、ありませんでした。\r\n">());
  static const std::string converted = Str(Sjis<" 番の発言までを変換しました\r\n">());
  if (run.code == -1) Fail(run, "a: Run returned instead of ending the process");
  if (!run.finished) Fail(run, "a: the process ended without finishing the console");
  if (run.cursor_hidden) Fail(run, "a: the process ended with the cursor hidden");
  const bool quiet = run.standard_output.empty();
  // The first of --help and --version among the parameters answers before anything else:
  // the version line, or the usage screen moved to the standard output, and exit code 0.
  const std::string long_option = first_long_option();
  if (run.code == 0 && long_option == "--version") {
    if (run.standard_output != "torvex " TORVEX_VERSION "\n") {
      Fail(run, "a: --version without the version line on the standard output");
    }
    return;
  }
  if (run.code == 0 && long_option == "--help") {
    if (!ends_with(run.standard_output, usage_end) && !ends_with(run.transcript, usage_end)) {
      Fail(run, "a: --help without the usage screen");
    }
    return;
  }
  switch (run.code) {
    case 0:
      if (!quiet) Fail(run, "a: exit code 0 with something on the standard output");
      if (!ends_with(run.transcript, no_messages) && !ends_with(run.transcript, converted)) {
        Fail(run, "a: exit code 0 without the summary as the console's last line");
      }
      return;
    case 1:
      if (!quiet) Fail(run, "a: exit code 1 with something on the standard output");
      if (!ends_with(run.transcript, usage_end)) {
        Fail(run, "a: exit code 1 without the usage screen at the end of the console");
      }
      return;
    case 255:
      if (!quiet) Fail(run, "a: a break with something on the standard output");
      return;
    default:
      break;
  }
  if (run.code < 2 || run.code > 254) Fail(run, "a: an exit code no end of the run gives");
  if (const std::string fault = report_fault(run.standard_output, run.code); !fault.empty()) {
    Fail(run, "a: " + fault);
  }
  // Only a failure the plan makes can end the run: a healthy disk and console give none, and
  // a failed delete is a stop, not a run-time error.
  std::set<int> planned;
  if (run.faulty && plan.file_call != 0) planned.insert(plan.file_fault);
  if (run.limited && plan.space != INT64_MAX) planned.insert(kDiskFull);
  if (plan.rename_failure != 0) planned.insert(plan.rename_failure);
  if (plan.console_call != 0) planned.insert(plan.console_fault);
  if (planned.empty()) Fail(run, "a: a run-time error though nothing was made to fail");
  if (planned.count(run.code) == 0) {
    Fail(run, "a: a run-time error with a failure number that nothing was made to fail with");
  }
}

void check_files(const Outcome& run) {
  if (!run.misuses.empty()) Fail(run, "b: " + run.misuses.front());
  const FileRecord* output = nullptr;
  for (const FileRecord& record : run.records) {
    if (record.written && record.read_as != nullptr) {
      Fail(run, "b: the run wrote " + record.path + ", which it reads as " + record.read_as);
    }
    if (record.written) {
      if (output != nullptr) Fail(run, "b: the run wrote two files");
      output = &record;
      continue;
    }
    if (record.opened_as == nullptr || !record.existed) continue;
    const std::string what =
        std::string(record.opened_as) + " (" + (record.deleted ? "deleted" : record.path) + ")";
    // The ID list looked at before the output is made may be the older backup that the backup
    // rename then deletes (Delete has seen to it that a rename found it in its way); it is
    // never loaded: the list is loaded from the log under its new name.
    const bool looked_at_only = record.read_roles == role_bit(kIdListLook) ||
                                (record.read_roles == 0 && record.opened_as == kIdListLook);
    if (record.deleted && !looked_at_only) {
      Fail(run, "b: the run deleted a file it opened as " + what);
    }
    if (record.deleted) continue;
    if (run.files.at(record.path) != record.start) Fail(run, "b: " + what + " lost its bytes");
  }
  if (run.code == 0 && !first_long_option().empty()) {
    for (const FileRecord& record : run.records) {
      if (record.opened_as != nullptr || record.written || record.deleted) {
        Fail(run, "b: a long option's answer touched " + record.path);
      }
    }
    return;
  }
  if (run.code == 0 && output == nullptr) Fail(run, "b: a normal end without an output");
}

const FileRecord* written_file(const Outcome& run) {
  for (const FileRecord& record : run.records) {
    if (record.written) return &record;
  }
  return nullptr;
}

void check_full_disk(const Outcome& limited, const Outcome& unlimited) {
  const FileRecord* output = written_file(limited);
  if (output == nullptr || output->deleted) return;  // stopped before the output was opened
  const std::string& cut = limited.files.at(output->path);
  const auto whole = unlimited.files.find(output->path);
  if (whole == unlimited.files.end()) {
    Fail(unlimited, "c: without the disk limit the run wrote no " + output->path);
  }
  if (cut.size() > whole->second.size() || whole->second.compare(0, cut.size(), cut) != 0) {
    Fail(limited, "c: the output on the full disk is not a prefix of the output without the limit");
  }
  // A run that stopped for another failure, as the run without the limit did, writes the
  // blocks it collected at its end, as far as the disk takes them, and reports its own stop.
  const bool stopped_alike = limited.code == unlimited.code && limited.code != 0;
  if ((cut != whole->second || limited.code != unlimited.code) && limited.code != kDiskFull &&
      !stopped_alike) {
    Fail(limited, "c: the disk filled and the run did not end with the disk-full report");
  }
}

// The files a run read as `role` (first or later), by their paths at the end.
std::set<std::string> files_read_as(const Outcome& run, const char* role) {
  std::set<std::string> paths;
  for (const FileRecord& record : run.records) {
    if ((record.read_roles & role_bit(role)) != 0) paths.insert(record.path);
  }
  return paths;
}

void check_carried_on(const Outcome& faulty, const Outcome& clean) {
  if (!first_long_option().empty()) return;  // its answer makes no file call that could fail
  // Looking at the ID list's start before the output is made is no loading of it: a failure
  // that keeps the run from looking lets it load a list written in UTF-8 that the run without
  // the failure refuses, and so goes without.
  if (files_read_as(faulty, kConfiguration) != files_read_as(clean, kConfiguration) ||
      files_read_as(faulty, kIdList) != files_read_as(clean, kIdList)) {
    return;
  }
  const FileRecord* output = written_file(faulty);
  const FileRecord* clean_output = written_file(clean);
  if (clean.code != 0 || clean_output == nullptr || output->path != clean_output->path ||
      faulty.files.at(output->path) != clean.files.at(output->path)) {
    Fail(faulty, "d: the run carried on from a failed file call with another output than " +
                     std::string("the run without the failure (exit code ") +
                     std::to_string(clean.code) + ")");
  }
}

// What a rerun with another transfer must leave as `expected` left it.
void check_same_run(const Outcome& expected, const Outcome& actual, Transfer transfer) {
  const std::string with = "e: with a read window of " + std::to_string(transfer.read) +
                           " and a write room of " + std::to_string(transfer.room) + " ";
  if (actual.code != expected.code) {
    Fail(actual, with + "the exit code is not " + std::to_string(expected.code));
  }
  if (actual.transcript != expected.transcript) {
    Fail(actual, with + "the console differs; with the default it was:\n" +
                     RenderBytes(expected.transcript));
  }
  if (actual.standard_output != expected.standard_output) {
    Fail(actual, with + "the standard output differs");
  }
  if (actual.files != expected.files) {
    for (const auto& [path, bytes] : expected.files) {
      const auto found = actual.files.find(path);
      if (found == actual.files.end()) Fail(actual, with + "there is no " + path);
      if (found->second != bytes) {
        Fail(actual, with + path + " differs; with the default it was:\n" + RenderBytes(bytes));
      }
    }
    Fail(actual, with + "the run left another file");
  }
}

// Reruns of the run without the file fault (a fault by call number falls on another call when
// the calls are cut otherwise). A byte at a time puts every edge everywhere; of the larger
// windows one is taken per input, as its bytes choose, to keep the reruns to two.
void check_transfers(const FuzzInput& input, std::string_view bytes, const Outcome& clean) {
  static constexpr std::size_t kLargerWindows[] = {128, 4096, 65536};
  static constexpr std::size_t kRooms[] = {kMinRoom, 1000, 65536};
  const std::size_t choice = std::hash<std::string_view>()(bytes);
  const bool limited = input.plan.space != INT64_MAX;
  const std::size_t default_room = Transfer().room;
  const Transfer transfers[] = {
      {1, limited ? default_room : kRooms[choice % 3]},
      {kLargerWindows[choice / 3 % 3], limited ? default_room : kRooms[choice / 9 % 3]},
  };
  for (const Transfer transfer : transfers) {
    check_same_run(clean, run_once(input, true, false, transfer), transfer);
  }
}

// f. The free-space stop and warning come exactly as the sizes the run saw call for: a run
//    stops when the log is larger than the output drive's free space, and warns when the log
//    and a tenth of it are. Judged where no old output stood (its bytes would come free
//    unless the run appends) and where the console said all it had to say.
void check_free_space(const Outcome& run) {
  const SpaceSeen& seen = run.space;
  if (!seen.free_asked || !seen.output_measured || seen.output > 0) return;
  static const std::string stop = Str(Sjis<"出力先の空き容量が足りません！ 処理を中止します。">());
  static const std::string warning =
      Str(Sjis<"警告：出力先の空き容量が足りなくなるかも知れません。">());
  const bool too_small = seen.log > seen.free;
  const bool close = !too_small && seen.log + seen.log / 10 > seen.free;
  const bool stopped = run.transcript.find(stop) != std::string::npos;
  const bool warned = run.transcript.find(warning) != std::string::npos;
  if (stopped && !too_small) {
    Fail(run, "the free-space stop for a log of " + std::to_string(seen.log) + " bytes with " +
                  std::to_string(seen.free) + " free");
  }
  if (run.code == 0 && (too_small || warned != close)) {
    Fail(run, std::string(warned ? "a" : "no") + " free-space warning for a log of " +
                  std::to_string(seen.log) + " bytes with " + std::to_string(seen.free) + " free");
  }
}

// One input: its run, and the reruns that the checks compare it with.
void check_whole_run(std::string_view bytes) {
  const FuzzInput input = ParseFuzzInput(bytes);
  current_input = &input;
  const Outcome run = run_once(input, true);
  check_end(input.plan, run);
  check_files(run);
  check_free_space(run);
  if (input.plan.space != INT64_MAX) {
    const Outcome unlimited = run_once(input, false);
    check_end(input.plan, unlimited);
    check_files(unlimited);
    check_full_disk(run, unlimited);
  }
  // A fault of 2 or 3 tells the run that a file or directory is missing, which it may act on
  // (an output to append to that is missing is created).
  const int fault = input.plan.file_fault;
  if (input.plan.file_call == 0) return check_transfers(input, bytes, run);
  const Outcome clean = run_once(input, true, false);
  if (run.code == 0 && fault != kFileNotFound && fault != kPathNotFound) {
    check_end(input.plan, clean);
    check_files(clean);
    check_carried_on(run, clean);
  }
  check_transfers(input, bytes, clean);
}

}  // namespace
}  // namespace torvex::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torvex::testing::check_whole_run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
