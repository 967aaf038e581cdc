#!/usr/bin/env python3
"""Packs the Windows zip: torvex.exe, the read-me files in Japanese and English, LICENSE.txt
and the examples under examples/.

usage: windows_zip.py ZIP EXE SOURCE_DIR VERSION

The read-me files and LICENSE.txt are UTF-8 with a byte-order mark and CR LF line ends, so
that every Notepad shows them; their @TORVEX_VERSION@ becomes VERSION. Names are stored in
UTF-8 with the zip's UTF-8 flag (bit 11) set where they are not ASCII, so that Explorer's
own unzip shows the Japanese name. The entries carry SOURCE_DATE_EPOCH's time when it is set.
Older zips of other versions beside ZIP are removed."""

import glob
import os
import sys
import time
import zipfile


def notepad_text(path, version):
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("@TORVEX_VERSION@", version)
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return b"\xef\xbb\xbf" + text.encode("utf-8")


def main():
    zip_path, exe, source, version = sys.argv[1:5]
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    stamp = time.gmtime(int(epoch)) if epoch.isdigit() else time.localtime()
    date_time = max(stamp[:6], (1980, 1, 1, 0, 0, 0))
    with open(exe, "rb") as f:
        program = f.read()
    entries = [
        ("torvex.exe", program),
        ("はじめにお読みください.txt", notepad_text(f"{source}/doc/windows/README.ja.txt", version)),
        ("README.txt", notepad_text(f"{source}/doc/windows/README.txt", version)),
        ("LICENSE.txt", notepad_text(f"{source}/LICENSE", version)),
    ]
    for name in sorted(os.listdir(f"{source}/examples")):
        with open(f"{source}/examples/{name}", "rb") as f:
            entries.append((f"examples/{name}", f.read()))

    partial = zip_path + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            # Made on Unix: Explorer takes the names by their UTF-8 flag, and Info-ZIP's unzip
            # then leaves them as they are, where for a zip made on MS-DOS it would read them
            # in an OEM code page. The attributes: the Unix mode, and the DOS archive bit.
            info.create_system = 3
            mode = 0o755 if name.endswith(".exe") else 0o644
            info.external_attr = (0o100000 | mode) << 16 | 0x20
            archive.writestr(info, data)
    os.replace(partial, zip_path)
    pattern = os.path.join(os.path.dirname(zip_path) or ".", "torvex-*-windows-x64.zip")
    for old in glob.glob(pattern):
        if os.path.abspath(old) != os.path.abspath(zip_path):
            os.remove(old)


if __name__ == "__main__":
    main()
