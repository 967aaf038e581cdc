#!/usr/bin/env python3
"""Checks the Windows zip as a user unpacks it: its names (the Japanese one with the UTF-8
flag, bit 11, that Explorer's own unzip reads), a stripped torvex.exe whose version resource
names the version, read-me files and license that Notepad reads (UTF-8 with a byte-order
mark, CR LF), the examples, and torvex.exe --version under wine.

usage: check_windows_zip.py ZIP SOURCE_DIR VERSION "MAJOR;MINOR;PATCH;DISTANCE" COPYRIGHT"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

JAPANESE_README = "はじめにお読みください.txt"
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def pe_sections(image):
    """The COFF header's symbol table fields and the sections: name, RVA, size, file offset."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe : pe + 4] == b"PE\0\0", "no PE header"
    count, _, symbols_at, symbols = struct.unpack_from("<HIII", image, pe + 6)
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        raw = image[table + 40 * i : table + 40 * (i + 1)]
        name = raw[:8].rstrip(b"\0").decode("ascii", "replace")
        virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", raw, 8)
        sections.append((name, rva, max(virtual_size, raw_size), raw_at))
    return symbols_at, symbols, sections


def file_offset(sections, rva):
    for _, start, size, raw_at in sections:
        if start <= rva < start + size:
            return raw_at + rva - start
    raise ValueError(f"RVA {rva:#x} in no section")


def version_resource(image, sections):
    """The bytes of the first RT_VERSION resource."""
    rsrc = [s for s in sections if s[0] == ".rsrc"]
    assert rsrc, "no .rsrc section"
    base = rsrc[0][3]

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield ident, target

    for ident, target in entries(0):
        if ident == 16 and target & 0x80000000:  # RT_VERSION, a directory of names
            _, names = next(entries(target & 0x7FFFFFFF))
            _, data = next(entries(names & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", image, base + data)
            at = file_offset(sections, rva)
            return image[at : at + size]
    raise AssertionError("no version resource")


def version_blocks(data, at=0):
    """One VS_VERSIONINFO block: (key, value bytes or text, children) as Windows lays it out."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6 : key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, counted in UTF-16 units with its closing NUL
        value = data[pos : pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos : pos + value_length]
        pos += value_length
    children = []
    pos = (pos + 3) & ~3
    while pos < end:
        child, child_end = version_blocks(data, pos)
        children.append(child)
        pos = (child_end + 3) & ~3
    return (key, value, children), end


def check_program(path, version, numbers):
    with open(path, "rb") as f:
        image = f.read()
    symbols_at, symbols, sections = pe_sections(image)
    names = [s[0] for s in sections]
    expect(not any(n.startswith(".debug") or n.startswith("/") for n in names),
           f"torvex.exe has debug sections: {names}")
    expect(symbols_at == 0 and symbols == 0, f"torvex.exe has a symbol table ({symbols} symbols)")

    (key, fixed, children), _ = version_blocks(version_resource(image, sections))
    expect(key == "VS_VERSION_INFO", f"the version resource is {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    expect(signature == 0xFEEF04BD, "VS_FIXEDFILEINFO's signature")
    wanted = [min(int(n), 65535) for n in numbers.split(";")]
    for name, ms, ls in (("FILEVERSION", file_ms, file_ls), ("PRODUCTVERSION", product_ms, product_ls)):
        got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        expect(got == wanted, f"{name} is {got}, not {wanted}")
    strings = {}
    for block_key, _, tables in children:
        if block_key == "StringFileInfo":
            for _, _, table in tables:
                strings.update({k: v for k, v, _ in table})
    return strings


def check_notepad_text(name, data, wanted_lines=None, must_hold=()):
    expect(data.startswith(b"\xef\xbb\xbf"), f"{name} has no byte-order mark")
    body = data[3:]
    expect(body.count(b"\n") == body.count(b"\r\n") and b"\r\n" in body,
           f"{name} has line ends other than CR LF")
    text = body.decode("utf-8")
    if wanted_lines is not None:
        expect(text.split("\r\n") == wanted_lines, f"{name} is not the source's text")
    for part in must_hold:
        expect(part in text, f"{name} does not hold {part!r}")


def main():
    zip_path, source, version, numbers, copyright_line = sys.argv[1:6]
    examples = sorted(os.listdir(f"{source}/examples"))
    expected = {"torvex.exe", JAPANESE_README, "README.txt", "LICENSE.txt"}
    expected |= {f"examples/{name}" for name in examples}

    with zipfile.ZipFile(zip_path) as archive:
        infos = archive.infolist()
        expect({i.filename for i in infos} == expected,
               f"the zip holds {sorted(i.filename for i in infos)}")
        with open(zip_path, "rb") as f:
            raw = f.read()
        for info in infos:
            # Bit 11 in the central directory and in the local header, the name in UTF-8.
            local_flags = struct.unpack_from("<H", raw, info.header_offset + 6)[0]
            ascii_name = info.filename.isascii()
            for where, flags in (("central", info.flag_bits), ("local", local_flags)):
                expect(bool(flags & 0x800) == (not ascii_name),
                       f"{info.filename}: UTF-8 flag {bool(flags & 0x800)} in the {where} header")
            name_length = struct.unpack_from("<H", raw, info.header_offset + 26)[0]
            stored = raw[info.header_offset + 30 : info.header_offset + 30 + name_length]
            expect(stored == info.filename.encode("utf-8"), f"{info.filename}: stored as {stored!r}")
        unpacked = tempfile.mkdtemp(prefix="torvex-zip-")
        archive.extractall(unpacked)

    def read(name):
        with open(os.path.join(unpacked, name), "rb") as f:
            return f.read()

    strings = check_program(os.path.join(unpacked, "torvex.exe"), version, numbers)
    for key, value in (("FileVersion", version), ("ProductVersion", version),
                       ("ProductName", "torvex"), ("OriginalFilename", "torvex.exe"),
                       ("LegalCopyright", copyright_line)):
        expect(strings.get(key) == value, f"{key} is {strings.get(key)!r}, not {value!r}")
    expect(strings.get("FileDescription", "") != "", "no FileDescription")
    expect(copyright_line.startswith("Copyright (c) "), f"copyright line {copyright_line!r}")

    with open(f"{source}/LICENSE", encoding="utf-8") as f:
        license_lines = f.read().split("\n")
    check_notepad_text("LICENSE.txt", read("LICENSE.txt"), license_lines)
    check_notepad_text("README.txt", read("README.txt"),
                       must_hold=(f"torvex {version}", "HP.LOG", "ID.LST", "TORVEX.CFG"))
    check_notepad_text(JAPANESE_README, read(JAPANESE_README),
                       must_hold=(f"torvex {version}", "ドラッグ＆ドロップ", "何かキーを押すと終了します",
                                  "コマンドプロンプト"))
    for name in examples:
        with open(f"{source}/examples/{name}", "rb") as f:
            expect(read(f"examples/{name}") == f.read(), f"examples/{name} differs from the source's")

    run = subprocess.run(["wine", os.path.join(unpacked, "torvex.exe"), "--version"],
                         capture_output=True, timeout=120,
                         env={**os.environ, "WINEDEBUG": "-all"})
    expect(run.returncode == 0 and run.stdout == f"torvex {version}\n".encode(),
           f"wine torvex.exe --version: {run.returncode} {run.stdout!r}")

    shutil.rmtree(unpacked)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"{os.path.basename(zip_path)}: {len(expected)} files, torvex.exe {version}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
