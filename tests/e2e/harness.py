"""Runs the built kestrel in a temporary board directory with standard
output a pipe, and snapshots the board's files so a test can tell exactly
what a run created or changed."""
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("KESTREL_BINARY", os.path.join(os.path.dirname(__file__), "..", "..", "build", "kestrel"))
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
# Cross builds run the program under qemu-user: its command and arguments,
# separated by spaces ("qemu-arm -cpu arm1176").
EMULATOR = os.environ.get("KESTREL_EMULATOR", "")
COMMAND = shlex.split(EMULATOR) + [os.path.abspath(BINARY)]
# A Windows build, run under Wine: no pseudo-terminals, POSIX signals, file
# modes, FIFOs or mounts reach it.
WINDOWS = BINARY.endswith(".exe")
posix_only = unittest.skipIf(WINDOWS, "POSIX terminals, signals and file system only")
# The lock file a run keeps beside the TOPTEN pair once it has started to
# replace it: the one file a run may leave besides the bulletins.
LOCK = ".TOPTEN.kestrel-lock"


def without_lock(names, folder):
    """The names, sorted, with the lock file left out; the lock file, when
    there, must be an empty regular file."""
    names = sorted(names)
    if LOCK in names:
        full = os.path.join(folder, LOCK)
        if not os.path.isfile(full) or os.path.islink(full) or os.path.getsize(full) != 0:
            raise AssertionError(f"{full} is not an empty regular file")
        names.remove(LOCK)
    return names


class Board:
    """A temporary directory that plays the board's directory."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kestrel-board-")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def lay_out_golden(self, count):
        """Copies in the fixed board of `count` callers from golden/; returns
        the (.BBS, .ANS) bytes it must give."""
        folder = os.path.join(GOLDEN, f"callers-{count:02d}")
        shutil.copy(os.path.join(folder, "KESTREL.CFG"), self.path("KESTREL.CFG"))
        os.makedirs(self.path("bbs/MWORK"), exist_ok=True)
        shutil.copy(os.path.join(folder, "bbs", "MWORK", "USERS.DAT"), self.path("bbs/MWORK/USERS.DAT"))
        with open(os.path.join(folder, "TOPTEN.BBS.expected"), "rb") as f:
            plain = f.read()
        with open(os.path.join(folder, "TOPTEN.ANS.expected"), "rb") as f:
            colour = f.read()
        return plain, colour

    def snapshot(self):
        """Every file below the root with its bytes."""
        files = {}
        for folder, _, names in os.walk(self.root):
            for name in names:
                full = os.path.join(folder, name)
                with open(full, "rb") as f:
                    files[os.path.relpath(full, self.root)] = f.read()
        return files

    def run(self, stdin=b"", env=None, timeout=60, arguments=()):
        """Runs kestrel here with the arguments; returns (exit code, stdout
        bytes)."""
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        environment.update(env or {})
        done = subprocess.run(COMMAND + list(arguments), cwd=self.root, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=environment, timeout=timeout)
        return done.returncode, done.stdout


class BoardTest(unittest.TestCase):
    def setUp(self):
        self.new_board()

    def new_board(self):
        """Starts over in a new, empty board directory."""
        self.board = Board()
        self.addCleanup(self.board.close)

    def assertUnchangedExcept(self, before, created=()):
        """The board holds what it held before plus exactly the created files."""
        after = self.board.snapshot()
        for name, data in before.items():
            self.assertIn(name, after, f"{name} disappeared")
            if name not in created:
                self.assertEqual(after[name], data, f"{name} changed")
        self.assertEqual(without_lock(set(after) - set(before), self.board.root),
                         sorted(set(created) - set(before)))
