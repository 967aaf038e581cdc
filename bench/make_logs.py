#!/usr/bin/env python3
"""Writes large test logs for the benchmarks and the build comparison, in Shift-JIS:
    bench/make_logs.py KIND MIB DIRECTORY
KIND is "plain" (ordinary lines), "messages" (headers, text lines and a 2000-entry ID.LST) or
"mixed" (every kind of line the conversion reacts to, random bytes and line ends among them,
from a fixed seed, with an ID list that lacks some posters). The same arguments always give
the same bytes."""
import os
import random
import sys


def sjis(text):
    return text.encode("cp932")


def plain(size):
    line = b"line of the log " + sjis("ＨＰ たろう") + b" 0123456789 abcdefghij\r\n"
    return line * (size // len(line) + 1)


def messages(size):
    out = []
    total = 0
    n = 0
    while total < size:
        header = b"%03d  [94/06/01 21:05]  ID%06d      Re:%03d title of the message\r\n" % (
            n % 1000, n % 2000, (n + 999) % 1000)
        text = b"the first line of the text\r\n\r\n"
        out.append(header + text)
        total += len(header) + len(text)
        n += 1
    return b"".join(out)


def id_list(entries, skip=0):
    return b"".join(b"ID%06d handle%d\tremark\r\n" % (i, i) for i in range(entries) if not skip or i % skip)


# Headers out of the running order: each brings placeholders for every number it skips, so
# they come rarely.
ODD_HEADERS = [
    b"001  [94/06/01 21:05]  ID000001      Re:012 title",
    b"999  [94/12/31 23:59]  ID000002      RE: ^7",
    b"1 2  [94/06/01 21:05]  abc",
    b"0    [9",
]

PIECES = [
    sjis("☆ ＨＰ  ID000003 たろうの部屋"),
    sjis("＜＜　ＧＯコマンド　＞＞  (HP)"),
    sjis("：ID000004"),
    sjis("："),
    b"12 end of list",
    b"ID (HP)   handle",
    b"  ID000005  taro",
    b"HP>READNEW",
    b"hp> move id000006",
    b"HP>BYE",
    b"- ID000007  MES(99):title 94/06/05 -",
    b"-MES(-",
    b"#3",
    b"RE",
    b"TORVEX",
    b"",
    b"x" * 300,
    b"\x82" * 255,
    sjis("本文の行です。ふつうの行"),
]


def mixed(size, seed=19940605):
    rng = random.Random(seed)
    ends = [b"\r\n"] * 6 + [b"\r", b"\n"]
    out = []
    total = 0
    number = 0
    while total < size:
        choice = rng.random()
        if choice < 0.3:
            number = (number + rng.choice([1, 1, 1, 2, 3])) % 1000
            line = b"%03d  [94/06/01 21:05]  ID%06d      title %d" % (number, rng.randrange(2500), number)
        elif choice < 0.35:
            line = bytes(rng.randrange(256) for _ in range(rng.randrange(20))).replace(b"\x1a", b"")
        elif choice < 0.3502:
            line = rng.choice(ODD_HEADERS)
        else:
            line = rng.choice(PIECES)
        piece = line + rng.choice(ends)
        out.append(piece)
        total += len(piece)
    return b"".join(out)


def main():
    kind, mib, directory = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    size = int(mib * 1024 * 1024)
    os.makedirs(directory, exist_ok=True)
    log = {"plain": plain, "messages": messages, "mixed": mixed}[kind](size)[:size]
    with open(os.path.join(directory, "HP.LOG"), "wb") as f:
        f.write(log)
    if kind == "messages":
        with open(os.path.join(directory, "ID.LST"), "wb") as f:
            f.write(id_list(2000))
    if kind == "mixed":
        with open(os.path.join(directory, "ID.LST"), "wb") as f:
            f.write(id_list(2500, skip=7))


if __name__ == "__main__":
    main()
