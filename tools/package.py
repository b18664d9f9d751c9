#!/usr/bin/env python3
"""Packs both plugins, the host's install file, the two guides, the licence
and the third-party notices into a zip that the file manager offers to install when
the user opens it.

Usage: package.py X64_DLL X86_DLL OUTPUT_ZIP

The zip is deterministic: fixed entry order and permissions, and every entry
dated with the time of the source's last commit (SOURCE_DATE_EPOCH when it is
set; a fixed date where there is no git), so one commit always gives the same
bytes. The host gives the extracted plugin that date, and the panel shows it
for the two guides.
"""
import os
import struct
import subprocess
import sys
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The host reads this file from the zip's root; it installs the .wfx named
# here and picks the .wfx64 beside it by name on a 64-bit host.
INSTALL_INF = (
    "[plugininstall]\r\n"
    "description=Shredmoor - secure wipe: files moved into its panel are overwritten and deleted\r\n"
    "type=wfx\r\n"
    "file=Shredmoor.wfx\r\n"
    "defaultdir=Shredmoor\r\n"
)
# Texts that go along with the plugins, under names that open in Notepad.
TEXT_FILES = (("LICENSE.txt", ROOT / "LICENSE"),
              ("THIRD-PARTY-NOTICES.txt", ROOT / "THIRD-PARTY-NOTICES.txt"))
# The guides the plugin carries inside, also as files: the host's installer
# copies every file of the zip into the plugin's folder, and the limits of an
# erase can then be read before the first one. They are already in the form
# Notepad needs (UTF-8 with its mark, CR LF) and go in unchanged.
GUIDES = (("Readme.txt", ROOT / "resources" / "Readme.txt"),
          ("Readme_ru.txt", ROOT / "resources" / "Readme_ru.txt"))
FALLBACK_EPOCH = 1767225600  # 2026-01-01 00:00:00 UTC


def source_epoch():
    """Seconds since 1970 (UTC) to date the entries with."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return FALLBACK_EPOCH


def add(archive, name, data, epoch):
    # The entry's own date is a local time without zone, which unpackers
    # read as their own local time; the extended time stamp field carries the
    # exact UTC second for those that read it.
    info = zipfile.ZipInfo(name, date_time=time.gmtime(epoch)[:6])
    info.extra = struct.pack("<HHBi", 0x5455, 5, 1, epoch)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0  # MS-DOS: no Unix permission bits in the entry
    info.external_attr = 0
    archive.writestr(info, data, compresslevel=9)


def windows_text(path):
    """A text file of the source with CR LF line ends."""
    text = path.read_text(encoding="utf-8").replace("\r\n", "\n")
    return text.replace("\n", "\r\n").encode("utf-8")


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    x64_dll, x86_dll, output = argv[1:]
    epoch = source_epoch()
    with zipfile.ZipFile(output, "w") as archive:
        add(archive, "pluginst.inf", INSTALL_INF.encode("ascii"), epoch)
        with open(x86_dll, "rb") as f:
            add(archive, "Shredmoor.wfx", f.read(), epoch)
        with open(x64_dll, "rb") as f:
            add(archive, "Shredmoor.wfx64", f.read(), epoch)
        for name, path in GUIDES:
            add(archive, name, path.read_bytes(), epoch)
        for name, path in TEXT_FILES:
            add(archive, name, windows_text(path), epoch)


if __name__ == "__main__":
    main(sys.argv)
