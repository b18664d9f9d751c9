"""A drive that fails on cue, for faulty_drive_test.sh: a FUSE pass-through
over a folder that fails the operations it is told to fail and writes down
every change made through it.

    faulty_drive.py BACKING MOUNTPOINT FAULTS LOG

Runs in the foreground until unmounted. FAULTS is a JSON list of rules, read
once at the start; each rule has an "op" and some of:
  "file"   a path relative to BACKING; the rule holds for that file or
           folder under any later name (it is followed by its inode, so the
           plugin's random renames do not lose it); no "file": every file
  "after"  the rule holds once this many bytes were written to that file,
           or, without "file", to the drive
  "errno"  the error given, by name ("EIO", "ENOSPC")
  "delay"  seconds to sleep before the operation (a slow drive)
The ops are FUSE's: "write", "fsync", "flush", "truncate", "rename",
"unlink", "rmdir"; "*" for every operation (a drive gone: errno EIO), and
"exit" to end the process (a dead daemon: the kernel then answers ENOTCONN,
and the operation in flight gets ECONNABORTED).

LOG gets one JSON line per change asked for, failed or not, in the order
they came: {"op", "ino", "path", and "offset"/"length" for writes, "length"
for truncations, "new" for renames, "error": null or the errno's name}.
fsync and flush are logged too: whether a write reached the disk before its
file was cut is part of what the test proves.

Needs Debian's Python and its python3-fusepy (module fusepy, on libfuse2).
"""
import errno
import json
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

# Changes the test checks against: every one of them must lie inside the
# tree that was moved into the panel.
CHANGES = ("write", "truncate", "rename", "unlink", "rmdir", "mkdir", "create", "chmod", "chown",
           "utimens", "setxattr", "removexattr", "symlink", "link", "mknod")


class FaultyDrive(Operations):
    use_ns = True

    def __init__(self, backing, faults, log_path):
        self.backing = os.path.realpath(backing)
        self.rules = []
        for rule in faults:
            rule = dict(rule)
            if "file" in rule:
                rule["ino"] = os.lstat(os.path.join(self.backing, rule["file"])).st_ino
            self.rules.append(rule)
        self.log_file = open(log_path, "a", buffering=1)
        self.written = {}  # bytes written per inode
        self.drive_written = 0
        self.gone = False  # every operation fails from now on
        self.dying = False  # the next operation ends the process

    # -- the rules ---------------------------------------------------------

    def reached(self, rule, ino):
        if "ino" in rule and rule["ino"] != ino:
            return False
        if "after" not in rule:
            return True
        done = self.written.get(ino, 0) if "ino" in rule else self.drive_written
        return done >= rule["after"]

    def fault(self, op, ino):
        """Sleeps as the rules say, then the errno to fail op with, or None."""
        failure = None
        for rule in self.rules:
            if rule["op"] != op or not self.reached(rule, ino):
                continue
            if "delay" in rule:
                time.sleep(rule["delay"])
            if "errno" in rule and failure is None:
                failure = getattr(errno, rule["errno"])
        return failure

    def __call__(self, op, *args):
        if self.dying:
            os._exit(0)
        if self.gone and op not in ("init", "destroy"):
            # What was still asked of the drive is logged: a flush tried
            # before a truncation counts, even when both failed.
            if op in CHANGES or op == "fsync":
                fields = {"new": args[1]} if op == "rename" else {}
                if op == "write":
                    fields = {"offset": args[2], "length": len(args[1])}
                self.log(op, self.ino_of(args[0]) if args[0] else None, args[0], errno.EIO, **fields)
            raise FuseOSError(errno.EIO)
        return super().__call__(op, *args)

    def count_written(self, ino, length):
        self.written[ino] = self.written.get(ino, 0) + length
        self.drive_written += length
        for rule in self.rules:
            if "ino" in rule or "after" not in rule or self.drive_written < rule["after"]:
                continue
            if rule["op"] == "*":
                self.gone = True
            elif rule["op"] == "exit":
                self.dying = True

    # -- the log -----------------------------------------------------------

    def log(self, op, ino, path, failure, **fields):
        entry = {"op": op, "ino": ino, "path": path, **fields,
                 "error": errno.errorcode[failure] if failure else None}
        self.log_file.write(json.dumps(entry) + "\n")

    def changed(self, op, ino, path, action, **fields):
        """Runs action unless a rule fails op; logs the outcome either way."""
        failure = self.fault(op, ino)
        if failure is None:
            try:
                result = action()
            except OSError as error:
                failure = error.errno
        self.log(op, ino, path, failure, **fields)
        if failure is not None:
            raise FuseOSError(failure)
        return result

    # -- helpers -----------------------------------------------------------

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def ino_of(self, path, fh=None):
        try:
            return os.fstat(fh).st_ino if fh is not None else os.lstat(self.real(path)).st_ino
        except OSError:
            return None

    @staticmethod
    def passed(action):
        try:
            return action()
        except OSError as error:
            raise FuseOSError(error.errno)

    # -- reading -----------------------------------------------------------

    def getattr(self, path, fh=None):
        st = self.passed(lambda: os.fstat(fh) if fh is not None else os.lstat(self.real(path)))
        keys = ("st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_blocks",
                "st_atime_ns", "st_mtime_ns", "st_ctime_ns")
        attributes = {key: getattr(st, key) for key in keys}
        for key in ("st_atime", "st_mtime", "st_ctime"):
            attributes[key] = attributes.pop(key + "_ns")
        return attributes

    def readdir(self, path, fh):
        # Sorted, so that the host hands the files over in one order every run.
        return [".", ".."] + sorted(self.passed(lambda: os.listdir(self.real(path))))

    def readlink(self, path):
        return self.passed(lambda: os.readlink(self.real(path)))

    def access(self, path, amode):
        if not os.access(self.real(path), amode):
            raise FuseOSError(errno.EACCES)

    def statfs(self, path):
        st = self.passed(lambda: os.statvfs(self.real(path)))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                "f_frsize", "f_namemax")
        return {key: getattr(st, key) for key in keys}

    def open(self, path, flags):
        return self.passed(lambda: os.open(self.real(path), flags))

    def read(self, path, size, offset, fh):
        return self.passed(lambda: os.pread(fh, size, offset))

    def release(self, path, fh):
        os.close(fh)

    def getxattr(self, path, name, position=0):
        try:
            return os.getxattr(self.real(path), name, follow_symlinks=False)
        except OSError as error:
            raise FuseOSError(errno.ENODATA if error.errno == errno.ENODATA else error.errno)

    def listxattr(self, path):
        return self.passed(lambda: os.listxattr(self.real(path), follow_symlinks=False))

    # -- changing ----------------------------------------------------------

    def write(self, path, data, offset, fh):
        ino = self.ino_of(path, fh)
        written = self.changed("write", ino, path, lambda: os.pwrite(fh, data, offset),
                               offset=offset, length=len(data))
        self.count_written(ino, written)
        return written

    def truncate(self, path, length, fh=None):
        ino = self.ino_of(path, fh)
        action = (lambda: os.ftruncate(fh, length)) if fh is not None else (
            lambda: os.truncate(self.real(path), length))
        return self.changed("truncate", ino, path, action, length=length)

    def fsync(self, path, datasync, fh):
        return self.changed("fsync", self.ino_of(path, fh), path, lambda: os.fsync(fh))

    def flush(self, path, fh):
        # The close of a copy of the handle: nothing of ours to write.
        return self.changed("flush", self.ino_of(path, fh), path, lambda: 0)

    def rename(self, old, new):
        return self.changed("rename", self.ino_of(old), old, lambda: os.rename(self.real(old), self.real(new)),
                            new=new)

    def unlink(self, path):
        return self.changed("unlink", self.ino_of(path), path, lambda: os.unlink(self.real(path)))

    def rmdir(self, path):
        return self.changed("rmdir", self.ino_of(path), path, lambda: os.rmdir(self.real(path)))

    def mkdir(self, path, mode):
        return self.changed("mkdir", None, path, lambda: os.mkdir(self.real(path), mode))

    def create(self, path, mode, fi=None):
        return self.changed("create", None, path,
                            lambda: os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode))

    def mknod(self, path, mode, dev):
        return self.changed("mknod", None, path, lambda: os.mknod(self.real(path), mode, dev))

    def chmod(self, path, mode):
        return self.changed("chmod", self.ino_of(path), path, lambda: os.chmod(self.real(path), mode),
                            mode=mode)

    def chown(self, path, uid, gid):
        return self.changed("chown", self.ino_of(path), path, lambda: os.lchown(self.real(path), uid, gid))

    def utimens(self, path, times=None):
        return self.changed("utimens", self.ino_of(path), path,
                            lambda: os.utime(self.real(path), ns=times, follow_symlinks=False))

    def setxattr(self, path, name, value, options, position=0):
        return self.changed("setxattr", self.ino_of(path), path,
                            lambda: os.setxattr(self.real(path), name, value, options, follow_symlinks=False),
                            name=name)

    def removexattr(self, path, name):
        return self.changed("removexattr", self.ino_of(path), path,
                            lambda: os.removexattr(self.real(path), name, follow_symlinks=False), name=name)

    def symlink(self, target, source):
        return self.changed("symlink", None, target, lambda: os.symlink(source, self.real(target)))

    def link(self, target, source):
        return self.changed("link", None, target, lambda: os.link(self.real(source), self.real(target)))


def main(backing, mountpoint, faults_path, log_path):
    with open(faults_path) as f:
        faults = json.load(f)
    drive = FaultyDrive(backing, faults, log_path)
    # One thread, so the log is in the order the plugin asked. No caching of
    # names or attributes: a drive that is gone must fail the next lookup.
    # hard_remove: an open file that is unlinked goes at once, rather than
    # under a hidden name that would stay in the folder until it is closed.
    FUSE(drive, mountpoint, foreground=True, nothreads=True, big_writes=True, max_write=131072,
         hard_remove=True, use_ino=True, attr_timeout=0, entry_timeout=0, negative_timeout=0,
         fsname="shredmoor-faulty")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
