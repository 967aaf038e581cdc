#!/usr/bin/env python3
"""The benchmark of torvex: whole runs of the release build on three kinds of log, each figure
a ratio against a baseline measured in the same run, since these machines are noisy.

    bench/bench.py TORVEX [MiB [FLOOR]]   (bench/run.sh builds both and calls this)

For the plain, messages and mixed logs of MiB (default 100) it prints one table:
  - torvex / floor: torvex (console to a file in Shift-JIS) against FLOOR (bench/floor.cc)
    replaying the file calls of a recorded torvex run with the bytes that run wrote, converting
    nothing: the cost of moving the same bytes;
  - torvex / awk, sed, iconv, nkf, cat: the same run against each of those tools reading the
    log and writing its result to a file;
  - torvex / cat on a 10 KiB log: the cost of starting and ending a run;
  - UTF-8 / Shift-JIS: the run with a UTF-8 console against the one with a Shift-JIS console;
  - peak memory of torvex on a 1 MiB and on the full log, and their ratio;
and, for a messages and a mixed log of a tenth of the size, terminal / file: the run in a tmux
pane of 80x25 against the same run with the console to a file; and, as the pane's own limit,
terminal / cat: the run against `cat` writing the bytes that torvex wrote to the terminal
(recorded once with script(1)) into the same pane. Last, with build/windows/torvex.exe and
wine, console window / redirected on a messages log of a fifth of the size: torvex.exe in the
pane, writing to the console that wine makes on its terminal, against the same run with no
terminal among its standard streams and its console redirected to a file.

The runs are interleaved: each round runs torvex and every baseline once, in a shuffled order,
and a ratio is the median of its per-round ratios, so a slow moment of the machine weighs on
one round only. Every file a run writes is deleted before it and after it, outside the timing.
"""
import collections
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROUNDS = 9
SMALL_RUNS = 300  # the 10 KiB log: pairs of torvex and cat
ENCODING_PAIRS = 30  # pairs of the two consoles after the rounds
SMALL_MIB = 10 / 1024
SEED = 19940605
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "SOURCE_DATE_EPOCH": "770774400"}
LOGS = ("plain", "messages", "mixed")


def make_log(kind, mib, directory):
    subprocess.run([sys.executable, os.path.join(HERE, "make_logs.py"), kind, str(mib), directory],
                   check=True)


def clean(directory):
    """Deletes every file of the directory but the inputs that make_logs.py wrote."""
    for name in os.listdir(directory):
        if name not in ("HP.LOG", "ID.LST"):
            os.remove(os.path.join(directory, name))


class Command:
    """One program of a round: its arguments, the file its standard output goes to (opened
    inside the timing, as a shell's redirection would be; None: /dev/null) and whether its
    standard error is the console file (opened before the timing, as a terminal would be)."""

    def __init__(self, label, argv, output=None, console=False, encoding="sjis", report=None):
        self.label, self.argv, self.output = label, argv, output
        self.console, self.encoding, self.report = console, encoding, report
        self.setups = []  # the floor's: (preload and unload, wall seconds) of each run


def timed(command, directory, console_path):
    """Wall seconds of one run in the directory, with every output deleted before and after it
    outside the timing; the floor's preload, which it measures itself, is taken off."""
    clean(directory)
    if os.path.exists(console_path):
        os.remove(console_path)
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING=command.encoding)
    console = open(console_path if command.console else os.devnull, "wb")
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        output = null
        if command.output:
            output = os.open(os.path.join(directory, command.output),
                             os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o666)
        # A session of its own: no controlling terminal, so the console is the standard error.
        finished = subprocess.run(command.argv, cwd=directory, env=environment,
                                  stdin=subprocess.DEVNULL, stdout=output, stderr=console,
                                  start_new_session=True, check=False)
        seconds = time.perf_counter() - start
        if output != null:
            os.close(output)
    finally:
        os.close(null)
        console.close()
    if command.report:
        if finished.returncode != 0:
            with open(console_path, "rb") as f:
                raise RuntimeError("the floor failed: %s" % f.read()[-300:].decode(errors="replace"))
        with open(command.report) as f:
            words = f.read().split()
        setup = (int(words[1]) + int(words[3])) / 1e9
        command.setups.append((setup, seconds))
        seconds -= setup
    clean(directory)
    if os.path.exists(console_path):
        os.remove(console_path)
    return seconds


PEAK_RUNS = 5


def peak_kib(command, cwd):
    """Peak resident memory of a run, as GNU time reports it (the figure includes the few
    pages that time itself holds when it starts the program): the median of PEAK_RUNS runs,
    since one run's figure moves by a few hundred KiB with where the kernel puts its pages."""
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING="sjis")
    peaks = []
    for _ in range(PEAK_RUNS):
        clean(cwd)
        with tempfile.NamedTemporaryFile("r") as report:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, cwd=cwd,
                           env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True, check=False)
            peaks.append(int(report.read().strip().splitlines()[-1]))
    clean(cwd)
    return statistics.median(peaks)


# The floor: a torvex run recorded under strace, made a plan of file calls for bench/floor.cc,
# and the floor's own replay checked against it.

STRACE = ["strace", "-f", "-qq", "-X", "raw", "-xx", "-s", "0"]
# Calls on a file of the run that the floor does not replay: name lookups and status, which
# a program that only moves the bytes does not need; they are counted, not replayed.
LOOKUPS = {"newfstatat", "fstat", "stat", "lstat", "statx", "access", "faccessat",
           "faccessat2", "getdents64", "fcntl", "ioctl", "fadvise64", "statfs", "fstatfs",
           "readlink", "readlinkat", "getcwd"}


# Calls that take a descriptor as their first argument, besides those the floor replays; one
# on a file of the run that is neither replayed nor a lookup stops the benchmark, since the
# floor would then leave out work that moves bytes.
DESCRIPTOR_CALLS = {"pread64", "pwrite64", "readv", "writev", "preadv", "pwritev", "preadv2",
                    "pwritev2", "sendfile", "copy_file_range", "splice", "tee", "fsync",
                    "fdatasync", "sync_file_range", "fallocate", "flock", "dup", "dup2", "dup3"}
STREAMS = {0: "<stdin>", 1: "<stdout>", 2: "<stderr>"}


class NotReplayable(Exception):
    pass


def trace_lines(path):
    """(call, arguments, result) of each call that returned in an strace -f file, a call split
    by another process's line joined again."""
    pending = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            pid, _, body = line.rstrip("\n").partition(" ")
            body = body.lstrip()
            if body.startswith(("---", "+++")):
                continue
            if body.endswith("<unfinished ...>"):
                pending[pid] = body[:-len("<unfinished ...>")].rstrip()
                continue
            resumed = re.match(r"<\.\.\. \w+ resumed>(.*)", body)
            if resumed:
                body = pending.pop(pid, "") + resumed.group(1)
            returned = re.match(r"(\w+)\((.*)\)\s+= (\S+)", body)
            if not returned:
                continue  # a call that never returned (exit_group)
            name, arguments, result = returned.groups()
            try:
                value = int(result, 0)
            except ValueError:
                value = None
            yield name, split_arguments(arguments), value


def split_arguments(text):
    parts, depth, quoted, start = [], 0, False, 0
    for i, char in enumerate(text):
        if quoted:
            quoted = char != '"'  # strace -xx writes every byte of a string as \xNN
        elif char == '"':
            quoted = True
        elif char in "{[":
            depth += 1
        elif char in "}]":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    parts.append(text[start:].strip())
    return parts


def string_argument(text):
    """The bytes of a string that strace -xx printed (every byte as \\xNN)."""
    text = text[:-3] if text.endswith("...") else text
    return bytes.fromhex(text.strip('"').replace("\\x", "")).decode("latin-1")


def file_calls(trace, directory):
    """The calls of a traced run on the files of its directory and on the standard streams,
    the ones the floor replays: each as (call, file name, numbers...) for the comparison of
    two runs, and as a plan entry (the same with descriptors, paths and, for a write, the
    file whose bytes it wrote and where in it). Also the files written, each with its name at
    the end of the run, and a count by name of the calls on those files, the streams and the
    directory that the floor leaves out (the lookups)."""
    directory = os.path.realpath(directory)
    descriptors = {fd: {"name": name, "source": name, "position": 0}
                   for fd, name in STREAMS.items()}
    directories = set()  # descriptors of the run's directory (or one in it)
    calls, plan, written, left_out = [], [], {}, collections.Counter()

    def in_run(dirfd, path):
        """The path resolved when it lies in the run's directory, else None."""
        if not path.startswith("/"):
            if dirfd != "-100":
                raise NotReplayable("a path relative to a descriptor: %s" % path)
            path = os.path.join(directory, path)
        path = os.path.normpath(path)
        return path if path.startswith(directory + os.sep) else None

    def about_run(dirfd, path):
        if not path.startswith("/") and dirfd != "-100":
            return file_at(dirfd) is not None or int(dirfd) in directories
        path = os.path.normpath(os.path.join(directory, path))
        return path == directory or path.startswith(directory + os.sep)

    def name_of(path):
        return os.path.relpath(path, directory)

    def file_at(argument):
        return descriptors.get(int(argument)) if argument.lstrip("-").isdigit() else None

    def add(call, entry):
        calls.append(call)
        plan.append(entry)

    for name, arguments, result in trace_lines(trace):
        failed = result is None or result < 0
        if name in ("openat", "open", "creat"):
            dirfd, rest = (arguments[0], arguments[1:]) if name == "openat" else ("-100", arguments)
            path = in_run(dirfd, string_argument(rest[0]))
            flags = int(rest[1], 0) if name != "creat" else os.O_WRONLY | os.O_CREAT | os.O_TRUNC
            mode = int(rest[2], 8) if len(rest) > 2 else 0
            if not failed:
                descriptors.pop(result, None)
                directories.discard(result)
            if failed or path is None or flags & os.O_DIRECTORY:
                if about_run(dirfd, string_argument(rest[0])):
                    left_out[name + (" (failed)" if failed else " (a directory)")] += 1
                    if not failed:
                        directories.add(result)
                continue
            if flags & os.O_APPEND:
                raise NotReplayable("an open for appending: %s" % name_of(path))
            descriptors[result] = {"name": name_of(path), "source": path, "position": 0}
            if flags & (os.O_WRONLY | os.O_RDWR):
                written.setdefault(path, path)
            add(("open", name_of(path), flags, mode), ("open", result, flags, mode, path))
            continue
        if name in ("rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat"):
            if name in ("rename", "link", "unlink"):
                named = [("-100", a) for a in arguments]
            else:
                named = [(arguments[0], arguments[1])]
                if name != "unlinkat":
                    named.append((arguments[2], arguments[3]))
            paths = [in_run(d, string_argument(p)) for d, p in named]
            if all(p is None for p in paths):
                continue
            if None in paths or failed:
                raise NotReplayable("%s of %s" % (name, ", ".join(p for _, p in named)))
            if name.startswith("rename"):
                flags = int(arguments[4], 0) if name == "renameat2" else 0
                for path, final in written.items():
                    if final == paths[0]:
                        written[path] = paths[1]
                add(("rename", name_of(paths[0]), name_of(paths[1]), flags),
                    ("rename", flags, paths[0], paths[1]))
            elif name.startswith("link"):
                if name == "linkat" and int(arguments[4], 0) != 0:
                    raise NotReplayable("linkat with flags %s" % arguments[4])
                add(("link", name_of(paths[0]), name_of(paths[1])), ("link", paths[0], paths[1]))
            else:
                if name == "unlinkat" and int(arguments[2], 0) != 0:
                    raise NotReplayable("unlinkat with flags %s" % arguments[2])
                for path, final in written.items():
                    if final == paths[0]:
                        written[path] = None
                add(("unlink", name_of(paths[0])), ("unlink", paths[0]))
            continue
        if name == "mmap":
            if file_at(arguments[4]) is not None:
                raise NotReplayable("mmap of %s" % file_at(arguments[4])["name"])
            continue
        file = file_at(arguments[0]) if arguments else None
        if name in LOOKUPS:
            on_directory = arguments[0].isdigit() and int(arguments[0]) in directories
            if file is not None or on_directory or any(
                    about_run("-100", string_argument(a))
                    for a in arguments if a.startswith('"') and a != '""'):
                left_out[name] += 1
            continue
        if name == "close" and int(arguments[0]) in directories:
            directories.discard(int(arguments[0]))
            left_out["close (a directory)"] += 1
            continue
        if file is None:
            continue
        fd = int(arguments[0])
        if name in ("read", "write") and not failed:
            size = int(arguments[2])
            if name == "read":
                add(("read", file["name"], size, result), ("read", fd, size, result))
            else:
                # The bytes come from the file as the run left it, from where this write put them.
                add(("write", file["name"], size, result),
                    ("write", fd, size, result, file["source"], file["position"]))
            file["position"] += result
        elif name == "lseek" and not failed:
            offset, whence = int(arguments[1]), int(arguments[2], 0)
            add(("lseek", file["name"], offset, whence, result),
                ("lseek", fd, offset, whence, result))
            file["position"] = result
        elif name == "ftruncate" and not failed:
            add(("ftruncate", file["name"], int(arguments[1])), ("ftruncate", fd, int(arguments[1])))
        elif name == "close":
            add(("close", file["name"]), ("close", fd))
            del descriptors[fd]
        elif name in DESCRIPTOR_CALLS or name in ("read", "write", "lseek", "ftruncate"):
            raise NotReplayable("%s on %s%s" % (name, file["name"], " (failed)" if failed else ""))
        # Otherwise a call whose first argument is no descriptor (a signal's number).
    return calls, plan, written, left_out


# The log on which callgrind counts torvex's instructions (the count per byte hardly moves with
# the size, and a run under callgrind is some fifty times slower).
COUNTED_MIB = 4


def instructions_per_byte(torvex, directory):
    """The instructions that a run of torvex in the directory executes, as callgrind counts
    them, per byte of its log."""
    clean(directory)
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING="sjis")
    log = os.path.join(directory, "valgrind.log")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                    "--log-file=" + log, torvex], cwd=directory, env=environment,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   start_new_session=True, check=False)
    with open(log) as f:
        collected = int(re.search(r"Collected : (\d+)", f.read()).group(1))
    size = os.path.getsize(os.path.join(directory, "HP.LOG"))
    clean(directory)
    return collected / size


def peak_instruction_rate(floor):
    """The fastest rate, in instructions a second, at which this machine retires any
    instructions (bench_floor --rate), or None where the floor cannot tell."""
    finished = subprocess.run([floor, "--rate"], stdout=subprocess.PIPE, check=False)
    words = finished.stdout.split()
    return float(words[1]) if finished.returncode == 0 and len(words) == 2 else None


def traced_run(argv, directory, console_path, trace, encoding="sjis"):
    clean(directory)
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING=encoding)
    with open(console_path, "wb") as console, open(console_path + ".stdout", "wb") as output:
        subprocess.run(STRACE + ["-o", trace, "--"] + argv, cwd=directory, env=environment,
                       stdin=subprocess.DEVNULL, stdout=output, stderr=console,
                       start_new_session=True, check=False)


def record_floor(torvex, floor, directory, record, encoding="sjis"):
    """Records a torvex run in the directory (its console in the encoding), writes the floor's
    plan and the bytes it writes into record, and checks the floor's replay: its trace must
    show the same calls on the same files, and it must leave the same bytes. Returns the plan,
    the report's path and a line on the check."""
    os.makedirs(record)
    console = os.path.join(record, "console")
    traced_run([torvex], directory, console, os.path.join(record, "torvex.trace"), encoding)
    calls, plan_lines, written, left_out = file_calls(os.path.join(record, "torvex.trace"),
                                                     directory)
    # The files whose bytes the floor writes: each file the run wrote, as the run left it, and
    # the standard error and output that the run wrote.
    sources = {"<stderr>": console, "<stdout>": console + ".stdout"}
    for number, (path, final) in enumerate(sorted(written.items())):
        if final is None:
            raise NotReplayable("the run deleted the file it wrote: %s" % path)
        sources[path] = os.path.join(record, "written-%d" % number)
        shutil.copyfile(final, sources[path])
    numbers = {name: number for number, name in enumerate(sources)}
    hexed = lambda path: path.encode("latin-1").hex()
    plan = os.path.join(record, "plan")
    with open(plan, "w") as f:
        f.write("torvex-floor-plan\n")
        for name in sources:
            f.write("source %s\n" % hexed(os.path.realpath(sources[name])))
        for entry in plan_lines:
            if entry[0] == "write":
                entry = entry[:4] + (numbers[entry[4]],) + entry[5:]
            f.write(" ".join(hexed(w) if isinstance(w, str) and w.startswith("/") else str(w)
                             for w in entry) + "\n")
    report = os.path.join(record, "report")
    floor_console = os.path.join(record, "floor-console")
    traced_run([floor, plan, report], directory, floor_console,
               os.path.join(record, "floor.trace"))
    replayed, _, _, floor_left_out = file_calls(os.path.join(record, "floor.trace"), directory)
    if replayed != calls:
        padded = max(len(replayed), len(calls))
        floor_calls = replayed + [None] * (padded - len(replayed))
        torvex_calls = calls + [None] * (padded - len(calls))
        differs = next(i for i in range(padded) if floor_calls[i] != torvex_calls[i])
        raise RuntimeError("the floor's call %d is %s, torvex's %s" % (
            differs + 1, floor_calls[differs], torvex_calls[differs]))
    same = lambda a, b: subprocess.run(["cmp", "-s", a, b]).returncode == 0
    for path, final in written.items():
        if not same(final, sources[path]):
            raise RuntimeError("the floor left other bytes in %s" % os.path.relpath(final, directory))
    for mine, torvex_s in ((floor_console, console), (floor_console + ".stdout", console + ".stdout")):
        if not same(mine, torvex_s):
            raise RuntimeError("the floor wrote other bytes to %s" % os.path.basename(mine))
    clean(directory)
    kinds = collections.Counter(call[0] for call in calls)
    files = sorted({call[1] for call in calls})
    counted = lambda counter: ", ".join("%s %d" % item for item in counter.most_common()) or "none"
    summary = ("%d calls (%s) on %s, the same in the floor's trace, and the same bytes;"
               " torvex's lookups on them and the directory, left out: %s" % (
                   len(calls), ", ".join("%d %s" % (n, k) for k, n in sorted(kinds.items())),
                   ", ".join(files), counted(left_out)))
    if floor_left_out:
        summary += "; the floor's own: %s" % counted(floor_left_out)
    return plan, report, summary


# The terminal runs.

TERMINAL_PAIRS = 9
TERMINAL_LOGS = ("messages", "mixed")


def terminal_seconds(command, cwd, tmux, extra_environment=None, deadline_seconds=600):
    """Wall seconds of a shell command run in a tmux pane of 80x25, timed inside the pane; a
    command that ends with a status other than 0 stops the benchmark."""
    # A server of its own for every run: one that is still ending takes no new session.
    terminal_seconds.runs = getattr(terminal_seconds, "runs", 0) + 1
    socket = "torvex-bench-%d-%d" % (os.getpid(), terminal_seconds.runs)
    clean(cwd)
    elapsed = os.path.join(cwd, "elapsed")
    script = ('s=$(date +%%s%%N); %s; status=$?; e=$(date +%%s%%N); '
              'echo $((e - s)) $status > elapsed; exec sleep 60' % command)
    environment = dict(os.environ, TORVEX_CONSOLE_ENCODING="sjis", SOURCE_DATE_EPOCH="770774400",
                       LANG="C.UTF-8", **(extra_environment or {}))
    environment.pop("TMUX", None)
    tmux_command = [tmux, "-L", socket, "-f", "/dev/null"]
    subprocess.run(tmux_command + ["start-server", ";", "set-option", "-g", "status", "off",
                                   ";", "new-session", "-d", "-s", "bench", "-x", "80", "-y", "25",
                                   "-c", cwd, "/bin/sh", "-c", script],
                   env=environment, check=True)
    try:
        deadline = time.time() + deadline_seconds
        while not os.path.exists(elapsed) or os.path.getsize(elapsed) == 0:
            if time.time() > deadline:
                raise RuntimeError("the terminal run did not end: %s" % command)
            time.sleep(0.02)
        time.sleep(0.05)
        with open(elapsed) as f:
            nanoseconds, status = f.read().split()
        if status != "0":
            raise RuntimeError("the terminal run ended with status %s: %s" % (status, command))
        return int(nanoseconds) / 1e9
    finally:
        subprocess.run(tmux_command + ["kill-server"], env=environment, check=False,
                       stderr=subprocess.DEVNULL)
        clean(cwd)


def terminal_transcript(torvex, cwd, path):
    """The bytes that torvex writes to an 80x25 terminal, recorded by script(1) without the
    lines that script adds before and after them; None without script."""
    script = shutil.which("script")
    if script is None:
        return None
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING="sjis", TERM="xterm")
    recorded = path + ".raw"
    clean(cwd)
    # Without the terminal's own LF to CR LF, the record holds the bytes as torvex wrote them,
    # and cat's copy of them into the pane goes through that translation as torvex's did.
    subprocess.run([script, "-q", "-c", "stty cols 80 rows 25 -onlcr; exec '%s'" % torvex,
                    recorded],
                   cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    clean(cwd)
    with open(recorded, "rb") as f:
        data = f.read()
    os.remove(recorded)
    data = data[data.index(b"\n") + 1:]
    done = data.rfind(b"\nScript done")
    with open(path, "wb") as f:
        f.write(data[:done] if done >= 0 else data)
    return path


def terminal_part(torvex, mib, work, rng):
    """terminal / file and terminal / cat for the messages and the mixed log of a tenth of
    the table's size (at least 1 MiB): in each of the pairs' rounds, the run in the pane, the
    run with its console to a file and cat of the recorded terminal bytes into the pane, in a
    shuffled order."""
    tmux = shutil.which("tmux")
    if tmux is None:
        print("terminal / file: tmux is not installed")
        return
    terminal_mib = max(mib / 10, 1)
    console = os.path.join(work, "console")
    directories, transcripts = {}, {}
    for kind in TERMINAL_LOGS:
        directories[kind] = os.path.join(work, "terminal-" + kind)
        make_log(kind, terminal_mib, directories[kind])
        transcripts[kind] = terminal_transcript(torvex, directories[kind],
                                                os.path.join(work, "typescript-" + kind))
    # The file run is made and timed in the same kind of pane, in a session of its own (no
    # controlling terminal: its console is the standard error, a file), so that the two
    # differ only in where the console goes.
    on_file = "setsid -w '%s' 2>'%s' </dev/null" % (torvex, console)
    to_file, to_cat = collections.defaultdict(list), collections.defaultdict(list)
    for number in range(TERMINAL_PAIRS):
        progress("terminal: round %d of %d" % (number + 1, TERMINAL_PAIRS))
        for kind in TERMINAL_LOGS:
            directory, transcript = directories[kind], transcripts[kind]
            runs = {"file": lambda: terminal_seconds(on_file, directory, tmux),
                    "terminal": lambda: terminal_seconds("'%s'" % torvex, directory, tmux)}
            if transcript:
                runs["cat"] = lambda: terminal_seconds("cat '%s'" % transcript, directory, tmux)
            seconds = {label: runs[label]() for label in rng.sample(sorted(runs), len(runs))}
            to_file[kind].append(seconds["terminal"] / seconds["file"])
            if "cat" in seconds:
                to_cat[kind].append(seconds["terminal"] / seconds["cat"])
    for directory in directories.values():
        shutil.rmtree(directory)
    print("the terminal runs: logs of %g MiB (a tenth of the table's, at least 1), torvex in a"
          " tmux pane of 80x25; each figure the median of %d rounds, each running the three in"
          " a shuffled order" % (terminal_mib, TERMINAL_PAIRS))
    rows = [("terminal / file (the same run with its console to a file)", to_file)]
    if all(to_cat[kind] for kind in TERMINAL_LOGS):
        # The pane's own speed: the same bytes written to it by cat.
        rows.append(("terminal / cat of the same console bytes into the pane", to_cat))
    else:
        print("terminal / cat is left out: script is not installed")
    width = max(len(label) for label, _ in rows)
    print("%-*s" % (width, "") + "".join(" %12s" % kind for kind in TERMINAL_LOGS))
    for label, ratios in rows:
        print("%-*s" % (width, label) +
              "".join(" %12s" % ("%.2fx" % statistics.median(ratios[kind]))
                      for kind in TERMINAL_LOGS))


# torvex.exe under wine: its console window (a console that wine makes on the pane's terminal)
# against the same run with its console redirected to a file.

WINDOWS_TORVEX = os.path.join(os.path.dirname(HERE), "build", "windows", "torvex.exe")
# A wine installation of the benchmark's own, made once, so that its wine server can be kept
# running for the runs and stopped after them without touching what else uses wine here.
WINE_PREFIX = os.path.join(os.path.dirname(HERE), "build", "bench-wine")
WINE_PAIRS = 9
WINE_DEADLINE_SECONDS = 4 * 3600


def wine_part(mib, work, rng):
    wine = shutil.which("wine")
    size = max(mib / 5, 1)
    if not os.path.exists(WINDOWS_TORVEX):
        print("console window / redirected (torvex.exe under wine) is left out: there is no"
              " build/windows/torvex.exe (./dev.sh windows builds it)")
        return
    if wine is None or shutil.which("wineserver") is None:
        print("console window / redirected (torvex.exe under wine) is left out: wine is not"
              " installed")
        return
    tmux = shutil.which("tmux")
    if tmux is None:
        print("console window / redirected (torvex.exe under wine) is left out: tmux is not"
              " installed")
        return
    # No debugging output (it would go to the console), and no offer to install the .NET and
    # HTML engines when the installation is made. Under wine in a terminal torvex.exe is the
    # only process in its console, as when Explorer starts it, and would wait for a key at the
    # end: the runs are those of a command prompt, where the console holds the shell too.
    wine_environment = {"WINEPREFIX": WINE_PREFIX, "WINEDEBUG": "-all",
                        "WINEDLLOVERRIDES": "mscoree,mshtml=", "TORVEX_CONSOLE_PROCESSES": "2"}
    environment = dict(os.environ, **wine_environment)
    version = subprocess.run([wine, "--version"], env=environment, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=False).stdout.decode().strip()
    if not os.path.exists(os.path.join(WINE_PREFIX, "system.reg")):
        progress("wine: making its installation in %s (once)" % os.path.relpath(WINE_PREFIX))
        subprocess.run([wine, "wineboot", "--init"], env=environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["wineserver", "-w"], env=environment, check=False)
    # The server stays up for every run (a run that starts one waits for it, and then for
    # wine's own services to start), and is stopped after them.
    subprocess.run(["wineserver", "-p"], env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                   check=False)
    exe = "wine '%s'" % WINDOWS_TORVEX
    redirected_console = os.path.join(work, "wine-console")
    # A console of wine's on the terminal is made when one of the standard streams is a
    # terminal; with none of them one, wine makes no console and torvex.exe writes its
    # console to the standard error.
    redirected = "%s </dev/null >/dev/null 2>'%s'" % (exe, redirected_console)
    try:
        check = window_path_check(exe, work, tmux, wine_environment)
        directory = os.path.join(work, "wine")
        make_log("messages", size, directory)
        ratios = []
        for number in range(WINE_PAIRS):
            progress("wine: pair %d of %d" % (number + 1, WINE_PAIRS))
            seconds = {}
            for label in rng.sample(["window", "redirected"], 2):
                if os.path.exists(redirected_console):
                    os.remove(redirected_console)
                seconds[label] = terminal_seconds(
                    exe if label == "window" else redirected, directory, tmux, wine_environment,
                    WINE_DEADLINE_SECONDS)
                if label == "redirected":
                    if not os.path.getsize(redirected_console):
                        raise RuntimeError("torvex.exe wrote no console to its redirected"
                                           " standard error")
                    os.remove(redirected_console)
            ratios.append(seconds["window"] / seconds["redirected"])
        shutil.rmtree(directory)
    finally:
        subprocess.run(["wineserver", "-k"], env=environment, check=False,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=environment, check=False)
    print("console window / redirected (torvex.exe under %s, messages log of %g MiB, a fifth"
          " of the table's, at least 1; median of %d pairs): %.2fx"
          % (version, size, WINE_PAIRS, statistics.median(ratios)))
    print("  the window: `wine torvex.exe` in a tmux pane of 80x25, on the console that wine"
          " makes on the pane's terminal (%s)" % check)
    print("  redirected: `wine torvex.exe </dev/null >/dev/null 2>FILE` in the same kind of pane"
          " (no standard stream a terminal: wine makes no console); both timed inside the pane,"
          " wine's start-up included, its server kept running")


def window_path_check(exe, work, tmux, wine_environment):
    """Runs torvex.exe once in the pane on a 10 KiB log with wine's console calls traced, and
    checks that it took its console window's path: GetConsoleMode on its output answered (the
    console's trace of the call) and WriteConsoleW written to. Returns what it found."""
    directory = os.path.join(work, "wine-check")
    make_log("messages", SMALL_MIB, directory)
    trace = os.path.join(work, "wine-check.trace")
    # The trace goes to wine's standard error; torvex.exe writes its console to the console
    # it opens (CONOUT$), which stays the pane's while its standard input and output are.
    terminal_seconds("%s 2>'%s'" % (exe, trace), directory, tmux,
                     dict(wine_environment, WINEDEBUG="trace+console"), 600)
    with open(trace, encoding="latin-1") as f:
        text = f.read()
    os.remove(trace)
    shutil.rmtree(directory)
    modes = text.count("trace:console:screen_buffer_ioctl returning mode")
    writes = text.count("trace:console:WriteConsoleW")
    if not modes or not writes:
        raise RuntimeError("torvex.exe in the pane did not take its console window's path"
                           " (GetConsoleMode answered %d times, WriteConsoleW %d)" % (modes, writes))
    return ("its path checked on a 10 KiB log with WINEDEBUG=trace+console: GetConsoleMode"
            " answered on the output %d times, %d WriteConsoleW calls" % (modes, writes))

def progress(text):
    print(text, file=sys.stderr, flush=True)


BASELINES = [  # label, as the table names it, and the arguments (the result to LABEL.OUT)
    ("floor", "the floor (same calls, same bytes, no conversion)", None),
    ("lines", "the line floor (the floor, each line found and copied)", None),
    ("awk", "awk '{print}' HP.LOG > AWK.OUT", ["awk", "{print}", "HP.LOG"]),
    ("sed", "sed -n p HP.LOG > SED.OUT", ["sed", "-n", "p", "HP.LOG"]),
    ("iconv", "iconv -c -f CP932 -t UTF-8 HP.LOG > ICONV.OUT",
     ["iconv", "-c", "-f", "CP932", "-t", "UTF-8", "HP.LOG"]),
    ("nkf", "nkf -S -w HP.LOG > NKF.OUT", ["nkf", "-S", "-w", "HP.LOG"]),
    ("cat", "cat HP.LOG > CAT.OUT", ["cat", "HP.LOG"]),
]


def measure(kind, mib, torvex, floor, work, rng, figures, notes):
    """Every figure of one kind of log into figures[row][kind]."""
    directory = os.path.join(work, kind)
    console = os.path.join(work, "console")
    make_log(kind, mib, directory)
    torvex_run = Command("torvex", [torvex], console=True)
    commands = [torvex_run, Command("utf-8", [torvex], console=True, encoding="utf-8")]
    for label, _, argv in BASELINES:
        if argv and shutil.which(argv[0], path=ENVIRONMENT["PATH"]):
            commands.append(Command(label, argv, label.upper() + ".OUT"))
    if floor:
        progress("%s: recording the floor and checking its replay" % kind)
        record = os.path.join(work, kind + "-record")
        try:
            plan, report, summary = record_floor(torvex, floor, directory, record)
            notes.append("floor check, %s: %s" % (kind, summary))
            commands.append(Command("floor", [floor, plan, report], console=True, report=report))
            # The line floor: the same calls, with a search and a copy for every line.
            commands.append(Command("lines", [floor, plan, report + ".lines", "--lines"],
                                    console=True, report=report + ".lines"))
            # The same calls with every write from one buffer in the cache: the least time the
            # calls take, as the bound below needs it.
            commands.append(Command("hot", [floor, plan, report + ".hot", "--hot"],
                                    console=True, report=report + ".hot"))
            # The floor of the run with a UTF-8 console: the same calls with its bytes.
            plan8, report8, summary8 = record_floor(torvex, floor, directory, record + "-utf-8",
                                                    "utf-8")
            notes.append("floor check, %s, UTF-8 console: %s" % (kind, summary8))
            commands.append(Command("floor-utf-8", [floor, plan8, report8], console=True,
                                    report=report8))
        except NotReplayable as reason:
            notes.append("the floor is left out for the %s log: torvex made a call it does not"
                         " replay (%s)" % (kind, reason))
    ratios = collections.defaultdict(list)
    for number in range(ROUNDS):
        progress("%s: round %d of %d" % (kind, number + 1, ROUNDS))
        seconds = {c.label: timed(c, directory, console)
                   for c in rng.sample(commands, len(commands))}
        for label, value in seconds.items():
            if label not in ("torvex", "utf-8", "floor-utf-8", "hot"):
                ratios[label].append(seconds["torvex"] / value)
        ratios["utf-8"].append(seconds["utf-8"] / seconds["torvex"])
        if "floor-utf-8" in seconds:
            ratios["floor-utf-8"].append(seconds["utf-8"] / seconds["floor-utf-8"])
            ratios["floors utf-8"].append(seconds["floor-utf-8"] / seconds["floor"])
        if "floor" in seconds and "hot" in seconds:
            ratios["hot/floor"].append(seconds["hot"] / seconds["floor"])
            # What a run within 1.15x the floor has left for its own work: its calls take at
            # least the hot floor's time.
            ratios["spare seconds"].append(1.15 * seconds["floor"] - seconds["hot"])
        if "floor" in seconds and "lines" in seconds:
            ratios["lines/floor"].append(seconds["lines"] / seconds["floor"])
        # A filter that finds and copies every line on its own, writing torvex's bytes,
        # against awk and sed.
        for other in ("awk", "sed"):
            if "lines" in seconds and other in seconds:
                ratios["lines/" + other].append(seconds["lines"] / seconds[other])
    # The two consoles differ by little and the machine is noisy: more pairs of the two,
    # each in a shuffled order, beside the ones of the rounds.
    progress("%s: %d more pairs of the two consoles" % (kind, ENCODING_PAIRS))
    utf8_run = next(c for c in commands if c.label == "utf-8")
    for _ in range(ENCODING_PAIRS):
        seconds = {c.label: timed(c, directory, console)
                   for c in rng.sample([torvex_run, utf8_run], 2)}
        ratios["utf-8"].append(seconds["utf-8"] / seconds["torvex"])
    for label, values in ratios.items():
        figures[label][kind] = statistics.median(values)
    for command in commands:
        if command.setups:
            notes.append("the %s's preload and unload, %s: median %.1f ms of its %.1f ms wall"
                         " time" % ({"lines": "line floor", "floor-utf-8": "UTF-8 run's floor",
                                     "hot": "hot floor"}
                                    .get(command.label, "floor"), kind,
                                    1000 * statistics.median(s for s, _ in command.setups),
                                    1000 * statistics.median(w for _, w in command.setups)))
            shutil.rmtree(os.path.dirname(command.report), ignore_errors=True)

    progress("%s: the 10 KiB log" % kind)
    small = os.path.join(work, kind + "-10k")
    make_log(kind, SMALL_MIB, small)
    pair = [torvex_run, next(c for c in commands if c.label == "cat")]
    small_ratios = []
    for _ in range(SMALL_RUNS):
        seconds = {c.label: timed(c, small, console) for c in rng.sample(pair, 2)}
        small_ratios.append(seconds["torvex"] / seconds["cat"])
    figures["small"][kind] = statistics.median(small_ratios)

    if shutil.which("valgrind", path=ENVIRONMENT["PATH"]):
        progress("%s: instructions under callgrind" % kind)
        counted = os.path.join(work, kind + "-counted")
        make_log(kind, COUNTED_MIB, counted)
        figures["instructions"][kind] = instructions_per_byte(torvex, counted)
        shutil.rmtree(counted)

    progress("%s: peak memory" % kind)
    one = os.path.join(work, kind + "-1m")
    make_log(kind, 1, one)
    figures["peak 1"][kind] = peak_kib([torvex], one)
    figures["peak full"][kind] = peak_kib([torvex], directory)
    for folder in (directory, small, one):
        shutil.rmtree(folder)


def print_table(mib, figures, rate):
    print("logs of %g MiB; %d rounds, each running torvex and every baseline once in a shuffled"
          " order;" % (mib, ROUNDS))
    print("a torvex / X figure is the median over the rounds of torvex's wall time over X's in"
          " the same round")
    print("(torvex with its console to a file in Shift-JIS; each baseline writes its result to a"
          " file; the floor's time is its wall time less its preload and unload)")
    cells = lambda row, form: [form % figures[row][kind] if kind in figures[row] else "-"
                               for kind in LOGS]
    rows = [("torvex / %s" % shown, cells(label, "%.2fx"))
            for label, shown, _ in BASELINES if figures[label]]
    if figures["lines/floor"]:
        rows.append(("the line floor / the floor (its own cost of lines)",
                     cells("lines/floor", "%.2fx")))
    for other in ("awk", "sed"):
        if figures["lines/" + other]:
            rows.append(("the line floor / %s" % other, cells("lines/" + other, "%.2fx")))
    rows.append(("torvex / cat on a 10 KiB log (median of %d pairs)" % SMALL_RUNS,
                 cells("small", "%.2fx")))
    rows.append(("UTF-8 / Shift-JIS console (torvex against torvex, median of %d pairs)"
                 % (ROUNDS + ENCODING_PAIRS), cells("utf-8", "%.2fx")))
    if figures["floors utf-8"]:
        rows.append(("the UTF-8 run's floor / the floor (its longer console alone)",
                     cells("floors utf-8", "%.2fx")))
        rows.append(("torvex with a UTF-8 console / its floor", cells("floor-utf-8", "%.2fx")))
    if figures["hot/floor"]:
        rows.append(("the hot floor / the floor (its writes from the cache)",
                     cells("hot/floor", "%.2fx")))
    if rate and figures["spare seconds"]:
        # What 1.15x the floor leaves a run beyond the least time of its calls, in instructions
        # at the fastest rate this machine retires any: no run that executes more can be
        # within 1.15x the floor.
        log_bytes = mib * 1024 * 1024
        rows.append(("instructions per input byte within 1.15x the floor, at %.1f G/s"
                     % (rate / 1e9),
                     ["%.2f" % (figures["spare seconds"][k] * rate / log_bytes)
                      if k in figures["spare seconds"] else "-" for k in LOGS]))
    if figures["instructions"]:
        rows.append(("instructions per input byte of torvex (callgrind, %d MiB log)"
                     % COUNTED_MIB, cells("instructions", "%.2f")))
    rows.append(("peak memory of torvex, 1 MiB log (median of %d)" % PEAK_RUNS,
                 cells("peak 1", "%d KiB")))
    rows.append(("peak memory of torvex, %g MiB log (median of %d)" % (mib, PEAK_RUNS),
                 cells("peak full", "%d KiB")))
    rows.append(("peak memory, %g MiB / 1 MiB" % mib,
                 ["%.2fx" % (figures["peak full"][k] / figures["peak 1"][k]) for k in LOGS]))
    width = max(len(row[0]) for row in rows)
    print("%-*s %12s %12s %12s" % ((width, "") + LOGS))
    for label, row in rows:
        print("%-*s %12s %12s %12s" % ((width, label) + tuple(row)))


def main():
    torvex = os.path.abspath(sys.argv[1])
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 100
    floor = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    notes = []
    if floor and shutil.which("strace") is None:
        notes.append("the floor is left out: strace is not installed")
        floor = None
    elif not floor:
        notes.append("the floor is left out: no floor program was given")
    for _, _, argv in BASELINES:
        if argv and not shutil.which(argv[0], path=ENVIRONMENT["PATH"]):
            notes.append("%s is left out: it is not installed" % argv[0])
    awk = os.path.realpath(shutil.which("awk", path=ENVIRONMENT["PATH"]) or "awk")
    notes.append("awk is %s; nkf -S reads Shift-JIS, -w writes UTF-8" % awk)
    # The fastest instruction rate, measured before the runs and after them (the larger of the
    # two), since the machine's clock moves with its load.
    rate = peak_instruction_rate(floor) if floor else None
    rng = random.Random(SEED)
    work = tempfile.mkdtemp(prefix="torvex-bench-")
    figures = collections.defaultdict(dict)
    try:
        for kind in LOGS:
            measure(kind, mib, torvex, floor, work, rng, figures, notes)
        if rate:
            rate = max(rate, peak_instruction_rate(floor) or 0)
        print_table(mib, figures, rate)
        if rate:
            notes.append("%.1f G/s: the fastest rate at which this machine retired instructions"
                         " (bench_floor --rate: the best of 31 loops of NOPs, before the runs and"
                         " after)" % (rate / 1e9))
        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        print("(cat's own peak memory: %d KiB)" % peak_kib(["cat", "/dev/null"], empty))
        for note in notes:
            print(note)
        terminal_part(torvex, mib, work, rng)
        wine_part(mib, work, rng)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
