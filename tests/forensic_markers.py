"""The marker files of the raw-disk check (forensic_test.sh): writes them,
records what the driver reports as their allocation, and scans a raw image
for what is left of them.

    forensic_markers.py write TOP MANIFEST
    forensic_markers.py allocation TOP MANIFEST
    forensic_markers.py scan MODE IMAGE MANIFEST [NOTE]

Every file is a run of 48-byte records: a place (the file's number in 4 hex
digits and the record's offset in the file in 12), a token drawn for this
run, so that the pattern exists nowhere else on the image, and the place
again. A record cut at the end of a file, or overwritten at its start by the
file system's own structures, still tells its place by the copy that is
left; one that tells none is counted as of unknown place and fails the
erase like any other.
"""
import json
import os
import sys

MiB = 1 << 20
RECORD = 48
PLACE = 16
PREFIX = "shredmoor-"  # of every file and folder name
TOP_FOLDER = PREFIX + "markers"


def marker_files():
    """(folder, name, final size, size written first). A file written longer
    and then cut leaves older data past its end in its last cluster (unless
    the file system clears it); all those cuts stay inside one 4 KiB cluster.
    NTFS keeps files of up to about 600 bytes inside their MFT record."""
    inner = f"{TOP_FOLDER}/{PREFIX}inner"
    deeper = f"{inner}/{PREFIX}deeper"
    plain = [(TOP_FOLDER, size) for size in (0, 1, 40, 100, 300, 500, 550, 600, 650, 700)]
    plain += [(inner, size) for size in (4095, 4096, 4097, 8192)]
    plain += [(deeper, size) for size in (MiB - 1, MiB, MiB + 1, 3 * MiB)]
    files = [(folder, f"{PREFIX}marker-{size}.bin", size, size) for folder, size in plain]
    cut = [(TOP_FOLDER, 200, 600), (inner, 100, 4000), (inner, 5000, 7000), (deeper, MiB + 100, MiB + 3000)]
    files += [(folder, f"{PREFIX}cut-{final}-of-{longer}.bin", final, longer) for folder, final, longer in cut]
    return files


def write(top, manifest_path):
    token = os.urandom(16)
    entries = []
    for number, (folder, name, final, longer) in enumerate(marker_files()):
        os.makedirs(os.path.join(top, folder), exist_ok=True)
        path = os.path.join(top, folder, name)
        places = (b"%04x%012x" % (number, offset) for offset in range(0, longer + RECORD, RECORD))
        records = b"".join(place + token + place for place in places)
        with open(path, "wb") as f:
            f.write(records[:longer])
            f.flush()
            os.fsync(f.fileno())
        if final != longer:
            os.truncate(path, final)
        entries.append({"path": f"{folder}/{name}", "size": final, "written": longer})
    names = sorted({part for entry in entries for part in entry["path"].split("/")})
    with open(manifest_path, "w") as f:
        json.dump({"token": token.hex(), "files": entries, "names": names}, f)


def allocation(top, manifest_path):
    """What the driver reports is what the plugin is told (Wine gives
    st_blocks times 512 as the allocation size) and writes up to."""
    with open(manifest_path) as f:
        manifest = json.load(f)
    for entry in manifest["files"]:
        entry["allocation"] = os.stat(os.path.join(top, entry["path"])).st_blocks * 512
    with open(manifest_path, "w") as f:
        json.dump(manifest, f)


def name_layouts(name):
    """Ways a name lies in a directory, each as (offset, bytes) pieces:
    UTF-8 (ext4), UTF-16 in one run (NTFS), in 15-character name entries
    (exFAT) and in 13-character long-name entries stored last first (FAT)."""
    wide = name.encode("utf-16-le")
    layouts = [[(0, name.encode())], [(0, wide)]]
    layouts.append([(32 * i + 2, wide[30 * i:30 * i + 30]) for i in range((len(wide) + 29) // 30)])
    padded = wide
    if len(padded) % 26:
        padded += b"\0\0"
        padded += b"\xff" * (-len(padded) % 26)
    chunks = [padded[i:i + 26] for i in range(0, len(padded), 26)][::-1]
    fat = []
    for i, chunk in enumerate(chunks):
        base = 32 * i
        fat += [(base + 1, chunk[0:10]), (base + 14, chunk[10:22]), (base + 28, chunk[22:26])]
    layouts.append(fat)
    return layouts


def name_starts(data):
    """Where a name may begin: every name starts with PREFIX, and in each
    layout the name's first characters lie in one piece. Searching the
    image once for these few bytes, rather than once for every piece of
    every name, keeps the scan of 64 MiB short."""
    starts = []
    for prefix in (PREFIX.encode(), PREFIX[:5].encode("utf-16-le")):
        at = data.find(prefix)
        while at >= 0:
            starts.append(at)
            at = data.find(prefix, at + 1)
    return starts


def readable(data, layout, starts):
    anchor = next(offset for offset, piece in layout
                  if piece.startswith(PREFIX.encode()) or piece.startswith(PREFIX[:5].encode("utf-16-le")))
    for at in starts:
        base = at - anchor
        if base >= 0 and all(data[base + offset:base + offset + len(piece)] == piece for offset, piece in layout):
            return True
    return False


def is_place(field):
    return len(field) == PLACE and not field.strip(b"0123456789abcdef")


def scan(mode, image, manifest_path, note):
    """Prints what of the markers is on the image and fails when MODE's rule
    is broken:
      written  every file long enough to hold a place and the token shows
               at least one record;
      deleted  the same after a plain delete: the scan sees what is left;
      erased   no record is left inside what the driver reported as its
               file's allocation. Records past it lie where the plugin is
               never to write; they are shown with NOTE, not failed."""
    with open(manifest_path) as f:
        manifest = json.load(f)
    with open(image, "rb") as f:
        data = f.read()
    token = bytes.fromhex(manifest["token"])
    files = manifest["files"]
    found = [0] * len(files)
    past_end = [0] * len(files)
    outside = [0] * len(files)
    unplaced = 0
    at = data.find(token, PLACE)
    while at >= 0:
        copies = (data[at - PLACE:at], data[at + len(token):at + len(token) + PLACE])
        readable_places = [copy for copy in copies if is_place(copy) and int(copy[:4], 16) < len(files)]
        if not readable_places:
            unplaced += 1
        else:
            number, offset = int(readable_places[0][:4], 16), int(readable_places[0][4:], 16)
            # Where its token lies in the file: a token cut by the end of the
            # allocation is overwritten in part and not found at all.
            token_at = offset + PLACE
            found[number] += 1
            past_end[number] += token_at >= files[number]["size"]
            outside[number] += "allocation" in files[number] and token_at >= files[number]["allocation"]
        at = data.find(token, at + 1)
    starts = name_starts(data)
    names = [name for name in manifest["names"]
             if any(readable(data, layout, starts) for layout in name_layouts(name))]
    print(f"{mode}: {sum(found) + unplaced} marker records on the image, {sum(past_end)} of them past the end"
          f" of their file; {len(names)} of {len(manifest['names'])} original names readable")
    with open(f"{manifest_path}.{mode}", "w") as f:
        json.dump({"found": found, "past_end": past_end}, f)

    failures = []
    if mode in ("written", "deleted"):
        missing = [f["path"] for i, f in enumerate(files) if f["written"] >= PLACE + len(token) and found[i] == 0]
        if missing:
            failures.append("no record of " + ", ".join(missing) + " on the image, so a clean scan would prove nothing")
    else:
        with open(f"{manifest_path}.written") as f:
            before = json.load(f)
        print(f"{'file':<52} {'size':>8} {'alloc':>8} {'before':>6} {'past end':>8} {'left':>5} {'outside':>7}")
        for i, f in enumerate(files):
            print(f"{f['path'].split('/')[-1]:<52} {f['size']:>8} {f.get('allocation', '?'):>8} {before['found'][i]:>6}"
                  f" {before['past_end'][i]:>8} {found[i] - outside[i]:>5} {outside[i]:>7}")
        if sum(outside):
            print(f"note: {sum(outside)} records survived past the allocation the driver reported for their file,"
                  f" where the plugin does not write: {note or 'the driver reported less than the file held'}")
        left = sum(found) - sum(outside) + unplaced
        if left:
            failures.append(f"{left} marker records survived the erase inside their file's allocation"
                            f" ({unplaced} of them in records whose file cannot be told)")
        if names:
            print(f"note: {len(names)} original name(s) can still be read in the file system's own structures: "
                  + ", ".join(names))
        if not left:
            print("no marker record is left inside any file's allocation"
                  + (f"; {sum(outside)} past it (see the note)" if sum(outside) else ", nor anywhere on the image"))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "write":
        write(*args)
    elif command == "allocation":
        allocation(*args)
    elif command == "scan":
        sys.exit(scan(args[0], args[1], args[2], args[3] if len(args) > 3 else ""))
    else:
        sys.exit(f"unknown command {command}")
