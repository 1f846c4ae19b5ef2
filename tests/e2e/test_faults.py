"""Disk and file faults on the real file system: a full disk while the
bulletins are written, directories and files the run may not use, and
things that are not regular files where the input files belong.

Every fault must end the run with its message and leave the board exactly
as it was: the old bulletins byte for byte, no temporary file beside them.
Permission bits do not stop root, so when the tests run as root the program
runs as the user nobody (setpriv) on a board that user owns."""
import errno
import os
import shutil
import stat
import subprocess
import sys
import unittest

from board_model import configuration, record
from harness import COMMAND, BoardTest, posix_only, without_lock

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"
PROMPT = "Hit any key to return to system"
OLD_PLAIN = b"@MOREOFF@\r\nlast night's plain bulletin\r\n"
OLD_COLOUR = b"@MOREOFF@\r\n\x1b[31mlast night's colour bulletin\r\n"
NOBODY = 65534
PAGE = 4096


def report(line):
    print(f"\n  [{line}]", file=sys.stderr, end="")


@posix_only
class FaultTest(BoardTest):
    def listing(self):
        """Every path below the board, directories and dot files included,
        but the lock file a run may leave."""
        paths = []
        for folder, dirs, names in os.walk(self.board.root):
            for name in dirs + names:
                paths.append(os.path.relpath(os.path.join(folder, name), self.board.root))
        return without_lock(paths, self.board.root)

    def run_program(self, prefix=(), timeout=20):
        """(exit code, final screen lines) of a run with stdout a pipe."""
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        try:
            done = subprocess.run(list(prefix) + COMMAND, cwd=self.board.root,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=environment, timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"the run hung (no end within {timeout} s)")
        return done.returncode, done.stdout.decode("utf-8").splitlines()

    def assertErrorStop(self, lines, message):
        """A plain final screen ending with the error stop's message and no
        key prompt (output is a pipe)."""
        self.assertEqual(lines[0], BANNER)
        self.assertEqual(lines[-1], message, "\n".join(lines))
        self.assertNotIn(PROMPT, lines)


class DiskFullTest(FaultTest):
    """The board on a 64 KiB tmpfs, filled so that a bulletin cannot be
    written completely. tmpfs counts whole pages, so the room left is a
    number of 4 KiB pages; each bulletin of the 25-caller board takes one."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root; running as uid "
                          f"{os.geteuid()}")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs",
                               self.board.root], capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs here (no permission in this container?): "
                          + done.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", self.board.root], capture_output=True)

    def fill(self, pages_left):
        """Fills the file system up to pages_left free pages."""
        filler = self.board.path("FILLER")
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\xaa" * PAGE)
            except OSError as error:
                self.assertEqual(error.errno, errno.ENOSPC)
        size = os.path.getsize(filler)
        # Leave a few hundred bytes of the filler's last page unused too.
        os.truncate(filler, size - pages_left * PAGE - 300)
        free = os.statvfs(self.board.root)
        return free.f_bavail * free.f_frsize

    def test_full_disk_while_writing_either_bulletin(self):
        expected = self.board.lay_out_golden(25)
        outcomes = {}
        for pages_left in (0, 1, 2, 3):
            with self.subTest(pages_left=pages_left):
                if os.path.exists(self.board.path("FILLER")):
                    os.remove(self.board.path("FILLER"))
                self.board.write("TOPTEN.BBS", OLD_PLAIN)
                self.board.write("TOPTEN.ANS", OLD_COLOUR)
                free = self.fill(pages_left)
                before, listing = self.board.snapshot(), self.listing()
                code, lines = self.run_program()
                if code == 0:
                    outcomes[free] = "complete"
                    self.assertEqual((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")),
                                     expected)
                    self.assertEqual(self.listing(), listing)
                    continue
                self.assertEqual(code, 255, lines)
                failed = lines[-1].rsplit(" ", 1)[-1]
                outcomes[free] = failed
                self.assertErrorStop(lines, f"Disk full while writing {failed}")
                self.assertEqual(self.listing(), listing)
                self.assertUnchangedExcept(before)
        # The room left put the failure on each bulletin in turn, and
        # enough room lets the run complete.
        self.assertEqual(set(outcomes.values()), {"TOPTEN.BBS", "TOPTEN.ANS", "complete"}, outcomes)
        report(f"disk full: {len(outcomes)} runs, free bytes -> outcome {outcomes}; "
               "old bulletins lost: 0, temporary files left: 0")


class ForbiddenPlacesTest(FaultTest):
    """Places the run may not read or write. Each case is an error stop
    (exit 255) naming what failed and where, or, where the existence probe
    already says no, the fatal stop for a missing file (exit 1)."""

    def run_as_nobody(self):
        if os.geteuid() != 0:
            return self.run_program()  # permission bits already apply
        if shutil.which("setpriv") is None:
            self.skipTest("running as root without setpriv (util-linux) to drop privileges")
        for folder, dirs, names in os.walk(self.board.root):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + names]:
                os.lchown(name, NOBODY, NOBODY)
        return self.run_program(
            prefix=["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"])

    def test_places_the_run_may_not_use(self):
        # (label, bulletin name, set-up, path made inaccessible and its mode,
        #  exit code, last screen line)
        cases = [
            ("bulletin directory missing", b"nowhere\\TOPTEN", None, None,
             255, "Path not found while creating nowhere\\TOPTEN.BBS"),
            ("bulletin directory read-only", b"out\\TOPTEN", "old pair in out", ("out", 0o555),
             255, "Permission denied while creating out\\TOPTEN.BBS"),
            ("plain bulletin is a directory", b"TOPTEN", "TOPTEN.BBS directory", None,
             255, "Is a directory while creating TOPTEN.BBS"),
            ("colour bulletin is a directory", b"TOPTEN", "TOPTEN.ANS directory", None,
             255, "Is a directory while creating TOPTEN.ANS"),
            ("old plain bulletin read-only", b"TOPTEN", "old pair", ("TOPTEN.BBS", 0o444),
             255, "Permission denied while creating TOPTEN.BBS"),
            ("configuration unreadable", b"TOPTEN", "old pair", ("KESTREL.CFG", 0o000),
             255, "Permission denied while opening KESTREL.CFG"),
            ("user file unreadable", b"TOPTEN", "old pair", ("bbs/MWORK/USERS.DAT", 0o000),
             255, "Permission denied while opening bbs\\mwork\\users.dat"),
            ("user file directory unsearchable", b"TOPTEN", "old pair", ("bbs/MWORK", 0o000),
             1, "bbs\\MWORK\\USERS.DAT not found!"),
        ]
        tried = 0
        for label, name, setup, locked, exit_code, message in cases:
            with self.subTest(label):
                self.new_board()
                self.board.lay_out_golden(25)
                self.board.write("KESTREL.CFG", configuration(
                    b"The Sysop", b"", b"bbs", name, [b"1", b"-.1", b"2.5"]))
                if setup == "old pair":
                    self.board.write("TOPTEN.BBS", OLD_PLAIN)
                    self.board.write("TOPTEN.ANS", OLD_COLOUR)
                elif setup == "old pair in out":
                    self.board.write("out/TOPTEN.BBS", OLD_PLAIN)
                    self.board.write("out/TOPTEN.ANS", OLD_COLOUR)
                elif setup == "TOPTEN.BBS directory":
                    self.board.write("TOPTEN.BBS/inside", b"kept")
                    self.board.write("TOPTEN.ANS", OLD_COLOUR)
                elif setup == "TOPTEN.ANS directory":
                    self.board.write("TOPTEN.BBS", OLD_PLAIN)
                    self.board.write("TOPTEN.ANS/inside", b"kept")
                before, listing = self.board.snapshot(), self.listing()
                if locked:
                    path = self.board.path(locked[0])
                    mode = stat.S_IMODE(os.stat(path).st_mode)
                    os.chmod(path, locked[1])
                    self.addCleanup(os.chmod, path, mode)
                code, lines = self.run_as_nobody()
                if locked:
                    os.chmod(path, mode)
                tried += 1
                self.assertEqual(code, exit_code, lines)
                if exit_code == 255:
                    self.assertErrorStop(lines, message)
                else:
                    self.assertEqual(lines, [BANNER, message])
                self.assertEqual(self.listing(), listing)
                self.assertUnchangedExcept(before)
        report(f"{tried} forbidden places tried; files changed or left behind: 0")


class NotARegularFileTest(FaultTest):
    """Things that are not regular files where an input file belongs count
    as missing: the fatal stop, at once, without hanging on a FIFO."""

    def test_input_files_that_are_not_regular_files(self):
        user_file = "bbs/MWORK/USERS.DAT"
        cases = [
            ("user file is a directory", user_file, lambda p: os.makedirs(os.path.join(p, "x"))),
            ("user file is a FIFO", user_file, os.mkfifo),
            ("user file is a link to a character device", user_file,
             lambda p: os.symlink("/dev/zero", p)),
            ("user file is a dangling link", user_file, lambda p: os.symlink("missing.dat", p)),
            ("configuration is a FIFO", "KESTREL.CFG", os.mkfifo),
            ("configuration is a link to a FIFO", "KESTREL.CFG",
             lambda p: (os.mkfifo(p + ".fifo"), os.symlink(os.path.basename(p) + ".fifo", p))),
        ]
        for label, where, make in cases:
            with self.subTest(label):
                self.new_board()
                users = [(b"Ann", 1, 2, 3), (b"Bob", 4, 5, 6)]
                self.board.write("KESTREL.CFG", configuration(
                    b"Sysop", b"", b"bbs", b"TOPTEN", [b"1", b"1", b"1"]))
                self.board.write(user_file, b"".join(record(*u) for u in users))
                os.remove(self.board.path(where))
                make(self.board.path(where))
                self.board.write("TOPTEN.BBS", OLD_PLAIN)
                before = self.listing()
                code, lines = self.run_program(timeout=10)
                self.assertEqual(code, 1)
                missing = "KESTREL.CFG" if where == "KESTREL.CFG" else "bbs\\MWORK\\USERS.DAT"
                self.assertEqual(lines, [BANNER, f"{missing} not found!"])
                self.assertEqual(self.listing(), before)
                self.assertEqual(self.board.read("TOPTEN.BBS"), OLD_PLAIN)
        report(f"{len(cases)} inputs that are not regular files tried; hangs: 0")


if __name__ == "__main__":
    unittest.main()
