#!/usr/bin/env python3
"""Packs both plugins and the host's install file into a zip that the file
manager offers to install when the user opens it.

Usage: package.py X64_DLL X86_DLL OUTPUT_ZIP

The zip is deterministic: fixed entry order, time stamps and permissions, so
the same plugin files always give the same bytes.
"""
import sys
import zipfile

# The host reads this file from the zip's root; it installs the .wfx named
# here and picks the .wfx64 beside it by name on a 64-bit host.
INSTALL_INF = (
    "[plugininstall]\r\n"
    "description=Shredmoor - secure wipe: files moved into its panel are overwritten and deleted\r\n"
    "type=wfx\r\n"
    "file=Shredmoor.wfx\r\n"
    "defaultdir=Shredmoor\r\n"
)
FIXED_TIME = (2026, 1, 1, 0, 0, 0)


def add(archive, name, data):
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0  # MS-DOS: no Unix permission bits in the entry
    info.external_attr = 0
    archive.writestr(info, data, compresslevel=9)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    x64_dll, x86_dll, output = argv[1:]
    with zipfile.ZipFile(output, "w") as archive:
        add(archive, "pluginst.inf", INSTALL_INF.encode("ascii"))
        with open(x86_dll, "rb") as f:
            add(archive, "Shredmoor.wfx", f.read())
        with open(x64_dll, "rb") as f:
            add(archive, "Shredmoor.wfx64", f.read())


if __name__ == "__main__":
    main(sys.argv)
