#!/usr/bin/env python3
"""The benchmark of torvex: whole runs of the release build on three kinds of log, each figure
a ratio against a baseline measured in the same run, since these machines are noisy.

    bench/bench.py TORVEX [MiB]        (bench/run.sh builds torvex and calls this)

For the plain, messages and mixed logs of MiB (default 100) it prints
  - torvex / cat: torvex (console to a file in Shift-JIS) against `cat` copying the log;
  - torvex / awk: the same run against `awk '{print}'` writing the log to a file;
  - peak memory of torvex on a 1 MiB and on the full log, and their ratio;
  - UTF-8 / Shift-JIS: the run with a UTF-8 console against the one with a Shift-JIS console;
and, for a messages log of a tenth of the size, terminal / file: the run in a tmux pane of
80x25 against the same run with the console to a file; and, as the pane's own limit,
terminal / cat: the run against `cat` writing the bytes that torvex wrote to the terminal
(recorded once with script(1)) into the same pane. Each ratio is the median of paired
runs (baseline and torvex one right after the other), so a slow moment of the machine slows
both sides of a pair.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PAIRS = 7
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "SOURCE_DATE_EPOCH": "770774400"}


def make_log(kind, mib, directory):
    subprocess.run([sys.executable, os.path.join(HERE, "make_logs.py"), kind, str(mib), directory],
                   check=True)


def timed(command, cwd, encoding="sjis", console_file=None):
    """Wall seconds of one run; the console (standard error) goes to console_file."""
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING=encoding)
    with open(console_file or os.devnull, "wb") as console, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        # A session of its own: no controlling terminal, so the console is the standard error.
        subprocess.run(command, cwd=cwd, env=environment, stdout=null, stderr=console,
                       start_new_session=True, check=False)
        return time.perf_counter() - start


def median_ratio(run_torvex, run_baseline):
    ratios = []
    for _ in range(PAIRS):
        baseline = run_baseline()
        ratios.append(run_torvex() / baseline)
    return statistics.median(ratios)


def peak_kib(command, cwd):
    """Peak resident memory of one run, as GNU time reports it (the figure includes the few
    pages that time itself holds when it starts the program)."""
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING="sjis")
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, cwd=cwd,
                       env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       start_new_session=True, check=False)
        return int(report.read().strip().splitlines()[-1])


def terminal_seconds(command, cwd, tmux):
    """Wall seconds of a shell command run in a tmux pane of 80x25, timed inside the pane."""
    # A server of its own for every run: one that is still ending takes no new session.
    terminal_seconds.runs = getattr(terminal_seconds, "runs", 0) + 1
    socket = "torvex-bench-%d-%d" % (os.getpid(), terminal_seconds.runs)
    elapsed = os.path.join(cwd, "elapsed")
    if os.path.exists(elapsed):
        os.remove(elapsed)
    script = ('s=$(date +%%s%%N); %s; e=$(date +%%s%%N); echo $((e - s)) > elapsed; '
              'exec sleep 60' % command)
    environment = dict(os.environ, TORVEX_CONSOLE_ENCODING="sjis", SOURCE_DATE_EPOCH="770774400",
                       LANG="C.UTF-8")
    environment.pop("TMUX", None)
    tmux_command = [tmux, "-L", socket, "-f", "/dev/null"]
    subprocess.run(tmux_command + ["start-server", ";", "set-option", "-g", "status", "off",
                                   ";", "new-session", "-d", "-s", "bench", "-x", "80", "-y", "25",
                                   "-c", cwd, "/bin/sh", "-c", script],
                   env=environment, check=True)
    try:
        deadline = time.time() + 600
        while not os.path.exists(elapsed) or os.path.getsize(elapsed) == 0:
            if time.time() > deadline:
                raise RuntimeError("the terminal run did not end")
            time.sleep(0.02)
        time.sleep(0.05)
        with open(elapsed) as f:
            return int(f.read().strip()) / 1e9
    finally:
        subprocess.run(tmux_command + ["kill-server"], env=environment, check=False,
                       stderr=subprocess.DEVNULL)


def terminal_transcript(torvex, cwd, path):
    """The bytes that torvex writes to an 80x25 terminal, recorded by script(1) without the
    lines that script adds before and after them; None without script."""
    script = shutil.which("script")
    if script is None:
        return None
    environment = dict(ENVIRONMENT, TORVEX_CONSOLE_ENCODING="sjis", TERM="xterm")
    recorded = path + ".raw"
    subprocess.run([script, "-q", "-c", "stty cols 80 rows 25; exec '%s'" % torvex, recorded],
                   cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(recorded, "rb") as f:
        data = f.read()
    os.remove(recorded)
    data = data[data.index(b"\n") + 1:]
    done = data.rfind(b"\nScript done")
    with open(path, "wb") as f:
        f.write(data[:done] if done >= 0 else data)
    return path


def main():
    torvex = os.path.abspath(sys.argv[1])
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 100
    work = tempfile.mkdtemp(prefix="torvex-bench-")
    try:
        print("logs of %g MiB; each ratio the median of %d paired runs" % (mib, PAIRS))
        print("(cat's own peak memory: %d KiB)" % peak_kib(["cat", "/dev/null"], work))
        print("%-9s %12s %12s %14s %14s %12s %14s" % (
            "log", "torvex/cat", "torvex/awk", "peak 1 MiB", "peak full", "full/1 MiB",
            "UTF-8/SJIS"))
        for kind in ("plain", "messages", "mixed"):
            directory = os.path.join(work, kind)
            make_log(kind, mib, directory)
            small = os.path.join(work, kind + "-small")
            make_log(kind, 1, small)
            console = os.path.join(work, "console")
            run_torvex = lambda encoding="sjis": timed([torvex], directory, encoding, console)
            cat = lambda: timed(["sh", "-c", "cat HP.LOG > CAT.OUT"], directory)
            awk = lambda: timed(["sh", "-c", "awk '{print}' HP.LOG > AWK.OUT"], directory)
            to_cat = median_ratio(run_torvex, cat)
            to_awk = median_ratio(run_torvex, awk)
            utf8 = median_ratio(lambda: run_torvex("utf-8"), lambda: run_torvex("sjis"))
            small_kib = peak_kib([torvex], small)
            full_kib = peak_kib([torvex], directory)
            print("%-9s %11.2fx %11.2fx %10d KiB %10d KiB %11.2fx %13.2fx" % (
                kind, to_cat, to_awk, small_kib, full_kib, full_kib / small_kib, utf8))
            for name in ("CAT.OUT", "AWK.OUT"):
                if os.path.exists(os.path.join(directory, name)):
                    os.remove(os.path.join(directory, name))
        tmux = shutil.which("tmux")
        if tmux is None:
            print("terminal / file: tmux is not installed")
            return
        directory = os.path.join(work, "terminal")
        terminal_mib = max(mib / 10, 1)
        make_log("messages", terminal_mib, directory)
        transcript = terminal_transcript(torvex, directory, os.path.join(work, "typescript"))
        to_file, to_cat = [], []
        for _ in range(3):
            on_file = timed([torvex], directory, "sjis", os.path.join(work, "console"))
            on_terminal = terminal_seconds("'%s'" % torvex, directory, tmux)
            to_file.append(on_terminal / on_file)
            if transcript:
                to_cat.append(on_terminal / terminal_seconds("cat '%s'" % transcript, directory,
                                                             tmux))
        print("terminal / file (messages, %g MiB, tmux 80x25, median of 3): %.2fx" % (
            terminal_mib, statistics.median(to_file)))
        if to_cat:
            # The pane's own speed: the same bytes written to it by cat.
            print("terminal / cat of the same console bytes into the pane: %.2fx" %
                  statistics.median(to_cat))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
