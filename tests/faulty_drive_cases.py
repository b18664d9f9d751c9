"""The cases of faulty_drive_test.sh: for each one, a fresh tree on the
faulty drive (faulty_drive.py), armed with the case's faults, is moved into
the panel through the stand-in host; then the summary, the drive and the
drive's own log are checked.

    faulty_drive_cases.py BUILD PREFIX BACKING MOUNTPOINT DRIVE OTHER OTHER_DRIVE WORK [CASE...]

BACKING is the folder the faulty drive passes through to (on an ext4 image),
MOUNTPOINT where it is mounted, DRIVE its Wine drive letter ("r:"), OTHER a
plain folder mapped as OTHER_DRIVE, WORK a folder for the logs. Names given
after them pick cases; none runs them all.

Each case checks:
  - the stand-in ran to its end within the time allowed (no crash, no hang)
    and showed the summary expected, word for word and with its icon;
  - nothing outside the tree changed: a sibling folder on the same drive and
    a file on another drive are byte-identical afterwards, and the drive's
    log shows no change outside the tree;
  - no false success: every file counted as erased is gone, and before its
    first truncation its whole allocation was written and flushed; every
    file that was not erased is listed (or counted as left untouched after a
    Cancel, and then unchanged); and what each listed reason says happened
    did happen: a file said to be deleted is gone, one whose name could not
    be removed is still there, one said to be overwritten was, one listed
    with nothing more than a system error is unchanged;
  - a folder is counted as removed only when it is gone.
"""
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import time

KiB = 1024
MiB = 1024 * KiB
TREE = "shredmoor-tree"
SIBLING = "shredmoor-sibling"
# Sizes off any block or cluster boundary, so that each file has slack. The
# plugin writes blocks of 1 MiB; b.bin takes three, the third a short one.
FILES = {
    "a.bin": 300 * KiB + 123,
    "b.bin": 2 * MiB + 5000,
    "c.bin": 700 * KiB + 77,
    "inner/d.bin": MiB + 333,
}
FOLDERS = ["", "inner"]  # relative to the tree
CASE_TIMEOUT = 60  # seconds for one run of the stand-in

# What Wine 8 makes of the errors the drive gives, as measured here (the
# reasons quote the system's text):
#   EIO        from a write, a flush or a lookup: 21 "Not ready."; from a
#              truncation or a rename (done by the wineserver): 998 "No
#              access to memory location."
#   ENOSPC     112 "Disk full."
#   ENOTCONN   (a dead daemon; the operation in flight when it died gets
#              ECONNABORTED): 31 "General failure."
# A write whose block failed after part of it went through returns that part
# as written (the kernel's short write, WriteFile succeeds); the plugin writes
# the rest again, which brings the drive's own error.
# A removal asked for as the last handle closes reports nothing when the
# unlink or rmdir fails, and the name stays: the reason then quotes no text.
NOT_READY = "Not ready."
DISK_FULL = "Disk full."
GENERAL_FAILURE = "General failure."
NO_ACCESS = "No access to memory location."

STOPPED = "stopped by Cancel before it was fully overwritten"


def deleted(failure):
    return failure.rstrip(".") + "; deleted, but part of its data may remain on the disk"


def kept(failure, removal=None):
    return (failure.rstrip(".") + "; part of its data may remain on the disk, and the name could not be removed"
            + (": " + removal if removal else ""))


def name_kept(removal=None):
    return "data overwritten, but the name could not be removed" + (": " + removal if removal else "")


def listed(*entries):
    """The "Not erased" piece for (file, reason) pairs."""
    text = f"\n\nNot erased: {len(entries)} file{'s' if len(entries) != 1 else ''}:"
    return text + "".join(f"\n\u2022 {{tree}}\\{name.replace('/', chr(92))} \u2014 {reason}" for name, reason in entries)


def cancelled(count):
    return f"\n\nCancelled: {count} file{' was' if count == 1 else 's were'} left untouched."


def fail_at(op, name=None, after=None, error="EIO"):
    rule = {"op": op, "errno": error}
    if name is not None:
        rule["file"] = f"{TREE}/{name}"
    if after is not None:
        rule["after"] = after
    return rule


# name, faults, stand-in options, expected summary ({tree} is the tree's
# path on the drive).
CASES = [
    ("no fault", [], [], "Securely erased: 4 files and 2 folders."),
    ("write EIO in the middle of a block", [fail_at("write", "b.bin", after=512 * KiB)], [],
     "Securely erased: 3 files and 2 folders." + listed(("b.bin", deleted(NOT_READY)))),
    ("write ENOSPC at a block's start", [fail_at("write", "b.bin", after=MiB, error="ENOSPC")], [],
     "Securely erased: 3 files and 2 folders." + listed(("b.bin", deleted(DISK_FULL)))),
    ("failed flush", [fail_at("fsync", "c.bin"), fail_at("flush", "c.bin")], [],
     "Securely erased: 3 files and 2 folders." + listed(("c.bin", deleted(NOT_READY)))),
    ("failed truncation", [fail_at("truncate", "c.bin")], [], "Securely erased: 4 files and 2 folders."),
    ("failed renames", [fail_at("rename")], [], "Securely erased: 4 files and 2 folders."),
    ("failed unlink", [fail_at("unlink", "inner/d.bin")], [],
     "Securely erased: 3 files." + listed(("inner/d.bin", name_kept()))),
    ("failed folder removal", [fail_at("rmdir", "inner")], [], "Securely erased: 4 files."),
    ("drive gone after 1 MiB (EIO)", [{"op": "*", "after": MiB}], [],
     "Securely erased: 1 file." + listed(("b.bin", kept(NOT_READY, NO_ACCESS)), ("c.bin", NOT_READY),
                                         ("inner/d.bin", NOT_READY))),
    ("daemon dead after 1 MiB (ENOTCONN)", [{"op": "exit", "after": MiB}], [],
     "Securely erased: 1 file." + listed(("b.bin", kept(GENERAL_FAILURE, GENERAL_FAILURE)),
                                         ("c.bin", GENERAL_FAILURE), ("inner/d.bin", GENERAL_FAILURE))),
    # The bar passes 600 thousandths inside c.bin: that file is finished.
    ("slow drive, Cancel", [{"op": "write", "delay": 0.03}], ["--cancel-at", "600"],
     "Securely erased: 3 files." + cancelled(1)),
    # The first press comes after b.bin's first block, the second (half a
    # second later at least) after its second: 0.8 s a block here.
    ("slow drive, Cancel twice", [{"op": "write", "file": f"{TREE}/b.bin", "delay": 0.1}],
     ["--cancel-at", "100", "--cancel-at", "100"],
     "Securely erased: 1 file." + cancelled(2)
     + listed(("b.bin", STOPPED + "; deleted, but part of its data may remain on the disk"))),
    ("slow drive, Cancel twice, failed unlink",
     [{"op": "write", "file": f"{TREE}/b.bin", "delay": 0.1}, fail_at("unlink", "b.bin")],
     ["--cancel-at", "100", "--cancel-at", "100"],
     "Securely erased: 1 file." + cancelled(2) + listed(("b.bin", kept(STOPPED)))),
]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree_of(top):
    """{relative path: inode} of everything under top."""
    found = {}
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, top)] = os.lstat(path).st_ino
    return found


def make_tree(backing):
    """Writes the tree and the sibling folder; returns what is known of each
    file and folder before the run."""
    for name in (TREE, SIBLING):
        subprocess.run(["rm", "-rf", os.path.join(backing, name)], check=True)
    for folder in FOLDERS:
        os.makedirs(os.path.join(backing, TREE, folder), exist_ok=True)
    os.makedirs(os.path.join(backing, SIBLING))
    for name, size in FILES.items():
        with open(os.path.join(backing, TREE, name), "wb") as f:
            f.write(os.urandom(size))
    with open(os.path.join(backing, SIBLING, "keep.bin"), "wb") as f:
        f.write(os.urandom(300 * KiB))
    os.sync()
    files = {}
    for name in FILES:
        path = os.path.join(backing, TREE, name)
        st = os.stat(path)
        files[name] = {"ino": st.st_ino, "size": st.st_size, "allocation": st.st_blocks * 512, "sha": sha256(path)}
    folders = {folder: os.stat(os.path.join(backing, TREE, folder)).st_ino for folder in FOLDERS}
    return files, folders


def mount(backing, mountpoint, faults, work):
    faults_path = os.path.join(work, "faults.json")
    log_path = os.path.join(work, "drive.log")
    with open(faults_path, "w") as f:
        json.dump(faults, f)
    open(log_path, "w").close()
    daemon_out = open(os.path.join(work, "daemon.out"), "w")
    daemon = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "faulty_drive.py"), backing,
                               mountpoint, faults_path, log_path], stdout=daemon_out, stderr=subprocess.STDOUT)
    for _ in range(100):
        if os.path.ismount(mountpoint):
            return daemon, log_path
        if daemon.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError("the faulty drive did not mount: " + open(os.path.join(work, "daemon.out")).read())


def unmount(daemon, mountpoint):
    """Unmounts (lazily when a dead daemon left the mount behind) and waits
    for the daemon; its exit status, or None when it had to be killed."""
    if subprocess.run(["umount", mountpoint], stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["umount", "-l", mountpoint], stderr=subprocess.DEVNULL)
    try:
        return daemon.wait(timeout=10)
    except subprocess.TimeoutExpired:
        daemon.kill()
        daemon.wait()
        return None


def run_standin(build, prefix, options, source):
    """The stand-in's output, its exit status (None after a timeout) and the
    seconds it took."""
    host = os.path.join(build, "bin", "standin_host.exe")
    plugin = os.path.join(build, "bin", "Shredmoor.wfx64")
    wine_run = os.path.join(os.path.dirname(__file__), "..", "tools", "wine-run.sh")
    command = [wine_run, prefix, host, plugin, "--quiet", "--answer", "yes", *options, "move", source]
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=CASE_TIMEOUT)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        status = None
    return output.decode("utf-8", "replace"), status, time.monotonic() - started


def summary_of(output):
    """(style, text) of the last OK box the stand-in printed, or None."""
    boxes = []
    for line in output.splitlines():
        if line.startswith('message box "Shredmoor"'):
            boxes.append([line.split(", ")[1], []])
        elif line.startswith("  | ") and boxes:
            boxes[-1][1].append(line[4:])
        elif line.startswith("  |") and boxes:
            boxes[-1][1].append("")
    summaries = [(style, "\n".join(text)) for style, text in boxes if style.startswith("MB_OK|")]
    return summaries[-1] if summaries else None


def read_log(log_path):
    with open(log_path) as f:
        return [json.loads(line) for line in f if line.strip()]


def overwrite_proof(log, info):
    """None when, before the file's first truncation, writes covered its
    whole allocation and a flush succeeded after the last of them; else
    what is missing."""
    covered_to = 0
    pieces = []
    last_write = None
    flushed_after = False
    for at, entry in enumerate(log):
        if entry.get("ino") != info["ino"]:
            continue
        if entry["op"] == "truncate":
            break
        if entry["op"] == "write" and entry["error"] is None:
            pieces.append((entry["offset"], entry["offset"] + entry["length"]))
            last_write = at
            flushed_after = False
        elif entry["op"] == "fsync" and entry["error"] is None and last_write is not None:
            flushed_after = True
    for start, end in sorted(pieces):
        if start > covered_to:
            break
        covered_to = max(covered_to, end)
    need = max(info["size"], info["allocation"])
    if covered_to < need:
        return f"only bytes 0 to {covered_to} of {need} were written before its truncation"
    if not flushed_after:
        return "what was written was not flushed before its truncation"
    return None


def flushed_before_cut(log, info):
    """None when the file was not cut, or when a flush was asked for between
    its last write and its first truncation (whatever the flush answered):
    data written but not flushed is thrown away by the cut."""
    last_write = None
    for at, entry in enumerate(log):
        if entry.get("ino") != info["ino"]:
            continue
        if entry["op"] == "truncate":
            if last_write is not None and not any(
                    e["op"] == "fsync" and e.get("ino") == info["ino"] for e in log[last_write:at]):
                return "was truncated without a flush after its last write"
            return None
        if entry["op"] == "write" and entry["error"] is None:
            last_write = at
    return None


def check_summary(expected, output, status, tree_path):
    """The problems with how the run ended and what it showed, and the
    summary's text (None when there was none)."""
    if status is None:
        return [f"the stand-in did not finish within {CASE_TIMEOUT} s"], None
    problems = []
    if status != 0:
        problems.append(f"the stand-in exited with {status}")
    if "Cancel not pressed" in output:
        problems.append("a press of Cancel did not happen")
    summary = summary_of(output)
    if summary is None:
        return problems + ["no summary was shown"], None
    style, text = summary
    want = expected.replace("{tree}", tree_path)
    if want != text:
        problems.append("summary differs:\n    expected: " + want.replace("\n", "\n    | ")
                        + "\n    shown:    " + text.replace("\n", "\n    | "))
    want_icon = "MB_ICONWARNING" if "Not erased" in text else "MB_ICONINFORMATION"
    if not style.endswith(want_icon):
        problems.append(f"summary icon {style}, expected {want_icon}")
    return problems, text


def check_outside(run, log):
    problems = []
    if sha256(os.path.join(run["backing"], SIBLING, "keep.bin")) != run["sibling_sha"]:
        problems.append("the sibling folder's file changed")
    if sorted(os.listdir(os.path.join(run["backing"], SIBLING))) != ["keep.bin"]:
        problems.append("the sibling folder's contents changed")
    if sha256(run["other_path"]) != run["other_sha"]:
        problems.append("the file on the other drive changed")
    # Every change the drive was asked for is to a file or folder of the
    # tree, and a rename keeps it in its folder.
    ours = {info["ino"] for info in run["files"].values()} | set(run["folders"].values())
    for entry in log:
        if entry["op"] in ("fsync", "flush"):
            continue
        moved = "new" in entry and os.path.dirname(entry["new"]) != os.path.dirname(entry["path"])
        if entry["ino"] not in ours or moved:
            problems.append(f"the drive was asked to change something outside the tree: {entry}")
    return problems


def check_claims(text, run, log):
    """What the summary says against what the drive shows and its log."""
    problems = []
    top = os.path.join(run["backing"], TREE)
    present = {ino: path for path, ino in tree_of(top).items()} if os.path.isdir(top) else {}
    reasons = {}
    prefix = f"\u2022 {run['tree_path']}\\"
    for line in text.split("\n"):
        if line.startswith(prefix) and " \u2014 " in line:
            name, reason = line[len(prefix):].split(" \u2014 ", 1)
            reasons[name.replace("\\", "/")] = reason
    untouched = []
    erased = []
    for name, info in run["files"].items():
        at = present.get(info["ino"])
        unchanged = at == name and sha256(os.path.join(top, at)) == info["sha"]
        touched = any(entry.get("ino") == info["ino"] and entry["op"] != "flush" for entry in log)
        proof = overwrite_proof(log, info)
        if name in reasons:
            reason = reasons[name]
            if "deleted, but" in reason and at is not None:
                problems.append(f"{name} is said to be deleted, but it is still there as {at}")
            if "could not be removed" in reason and at is None:
                problems.append(f"{name} is said to be still there, but it is gone")
            if reason.startswith("data overwritten") and proof:
                problems.append(f"{name} is said to be overwritten, but {proof}")
            if reason.startswith(STOPPED) and not proof:
                problems.append(f"{name} is said to be stopped before it was fully overwritten, but it was")
            if "; " not in reason and not reason.startswith("data overwritten") and not unchanged:
                problems.append(f"{name} is listed only with a system error, yet it was changed")
        elif unchanged and not touched:
            untouched.append(name)
        else:
            erased.append(name)
            if at is not None:
                problems.append(f"{name} is counted as erased, but it is still there as {at}")
            if proof:
                problems.append(f"{name} is counted as erased, but {proof}")
        cut = flushed_before_cut(log, info)
        if cut:
            problems.append(f"{name} {cut}")

    counted = re.match(r"Securely erased: (\d+) files?(?: and (\d+) folders?)?\.", text)
    shown_erased = int(counted.group(1)) if counted else None
    if shown_erased != len(erased):
        problems.append(f"{shown_erased} files counted as erased; erased and not listed: {erased}")
    cancelled_count = re.search(r"Cancelled: (\d+) files? w", text)
    shown_cancelled = int(cancelled_count.group(1)) if cancelled_count else 0
    if shown_cancelled != len(untouched):
        problems.append(f"{shown_cancelled} files counted as left untouched; untouched and not listed: {untouched}")
    gone_folders = [folder for folder, ino in run["folders"].items()
                    if not os.path.isdir(top) or (folder and ino not in present)]
    shown_folders = int(counted.group(2) or 0) if counted else 0
    if shown_folders != len(gone_folders):
        problems.append(f"{shown_folders} folders counted as removed; gone: {len(gone_folders)}")
    return problems


def main(build, prefix, backing, mountpoint, drive, other, other_drive, work, *chosen):
    cases = [case for case in CASES if not chosen or case[0] in chosen]
    if chosen and len(cases) != len(chosen):
        sys.exit(f"unknown case among {chosen}")
    other_path = os.path.join(other, "keep.bin")
    with open(other_path, "wb") as f:
        f.write(os.urandom(100 * KiB))
    other_sha = sha256(other_path)
    failed = []
    started = time.monotonic()
    tree_path = f"{drive.upper()}\\{TREE}"
    for name, faults, options, expected in cases:
        files, folders = make_tree(backing)
        run = {"backing": backing, "tree_path": tree_path, "files": files, "folders": folders,
               "sibling_sha": sha256(os.path.join(backing, SIBLING, "keep.bin")), "other_path": other_path,
               "other_sha": other_sha}
        daemon, log_path = mount(backing, mountpoint, faults, work)
        try:
            output, status, seconds = run_standin(build, prefix, options, tree_path)
        finally:
            daemon_status = unmount(daemon, mountpoint)
        log = read_log(log_path)
        problems, text = check_summary(expected, output, status, tree_path)
        problems += check_outside(run, log)
        if text is not None:
            problems += check_claims(text, run, log)
        daemon_out = open(os.path.join(work, "daemon.out")).read()
        if "Traceback" in daemon_out or daemon_status not in (0,):
            problems.append(f"the faulty drive ended with {daemon_status}: {daemon_out.strip()[-2000:]}")
        if problems:
            failed.append(name)
            print(f"FAIL {name} ({seconds:.1f} s)")
            for problem in problems:
                print("  " + problem)
            print("  stand-in output:\n    " + output.strip().replace("\n", "\n    "))
        else:
            print(f"ok   {name} ({seconds:.1f} s)")
        sys.stdout.flush()
    print(f"{len(cases) - len(failed)} of {len(cases)} cases passed in {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 9:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
