#!/usr/bin/env python3
"""Runs two builds of torvex with a disk that fills after N bytes of a file (prlimit --fsize=N),
for N from 1 KiB to 1 MiB, and compares where each run stops: the console transcript up to the
report, the report's failure number, HP.MES and the exit code. The report's place (file and
line of the source) may differ between two builds and is not compared.

    bench/compare_full_disk.py OLD_TORVEX NEW_TORVEX [RANDOM_SIZES]

Every multiple of 1 KiB is tried, and RANDOM_SIZES (default 1000) sizes in between from a
fixed seed, on a messages log and a mixed log of 2 MiB.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "SOURCE_DATE_EPOCH": "770774400",
               "TORVEX_CONSOLE_ENCODING": "sjis"}


def run(binary, directory, size):
    """What a run with files limited to `size` bytes leaves."""
    for name in ("HP.MES", "HP.BAK"):
        if os.path.exists(os.path.join(directory, name)):
            os.remove(os.path.join(directory, name))
    done = subprocess.run(["prlimit", "--fsize=%d" % size, binary], cwd=directory,
                          env=ENVIRONMENT, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, check=False)
    with open(os.path.join(directory, "HP.MES"), "rb") as f:
        output = f.read()
    # "Runtime error 101 at 0009:0034.": the number is compared, the place is not.
    report = re.sub(rb" at [0-9A-F]{4}:[0-9A-F]{4}\.", b" at ....", done.stdout)
    return done.returncode, done.stderr, report, output


def main():
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    sizes = list(range(1024, 1024 * 1024 + 1, 1024))
    chooser = random.Random(37)
    sizes += [chooser.randint(1024, 1024 * 1024) for _ in range(count)]
    work = tempfile.mkdtemp(prefix="torvex-full-disk-")
    differences = 0
    try:
        for kind in ("messages", "mixed"):
            directory = os.path.join(work, kind)
            subprocess.run([sys.executable, os.path.join(HERE, "make_logs.py"), kind, "2",
                            directory], check=True)
            stops = 0
            for size in sizes:
                before, after = run(old, directory, size), run(new, directory, size)
                if before != after:
                    differences += 1
                    parts = [name for name, a, b in zip(("exit", "console", "report", "HP.MES"),
                                                        before, after) if a != b]
                    print("DIFFERENT: %s log, files of at most %d bytes: %s" %
                          (kind, size, ", ".join(parts)))
                if after[0] == 101:
                    stops += 1
            print("%s log: %d sizes from 1 KiB to 1 MiB, %d of them full-disk stops (101)" %
                  (kind, len(sizes), stops))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if differences == 0:
        print("every run stops at the same place in both builds")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
