"""Load: the largest board (32,767 records, the operator's spread through
them) run 200 times in a row in the same board directory, and the program's
open files looked at from outside while it is held in the middle of its
work and at its very end."""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import big_board
from harness import COMMAND, EMULATOR, LOCK, BoardTest, posix_only
from pty_screen import PtyRun

RUNS = 200
BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"


def report(line):
    print(f"\n  [{line}]", file=sys.stderr, end="")


def open_files(pid):
    """{descriptor: what it is open on} of a running process."""
    folder = f"/proc/{pid}/fd"
    return {int(fd): os.readlink(os.path.join(folder, fd)) for fd in os.listdir(folder)}


@posix_only
class LoadTest(BoardTest):
    def setUp(self):
        super().setUp()
        big_board.lay_out(self.board.root)
        self.expected = big_board.expected_bulletins()

    def need_own_process(self):
        if EMULATOR:
            self.skipTest("under an emulator the process's descriptors are the emulator's")

    def test_two_hundred_runs_on_the_largest_board(self):
        inputs = self.board.snapshot()
        listing = [LOCK, "KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"]
        screens = set()
        times = []
        for run in range(RUNS):
            started = time.monotonic()
            code, screen = self.board.run()
            times.append(time.monotonic() - started)
            self.assertEqual(code, 0, f"run {run + 1}")
            self.assertEqual((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")),
                             self.expected, f"run {run + 1}")
            self.assertEqual(sorted(os.listdir(self.board.root)), listing, f"run {run + 1}")
            screens.add(screen)
        self.assertEqual(len(screens), 1, "the final screens differ between runs")
        lines = screens.pop().decode().split("\n")
        self.assertEqual(lines[0], BANNER)
        self.assertTrue(lines[4].startswith(f"Sorting Record {big_board.CALLERS} out of "))
        self.assertTrue(lines[5].startswith(f"Writing 10 out of {big_board.CALLERS} "))
        self.assertUnchangedExcept(inputs, created=("TOPTEN.BBS", "TOPTEN.ANS"))
        total = sum(times)
        report(f"{RUNS} runs of {big_board.RECORDS} records in {total:.2f} s (mean "
               f"{total / RUNS * 1000:.0f} ms, slowest {max(times) * 1000:.0f} ms); every "
               "run exit 0, bulletins identical, nothing left beside them")

    def test_no_file_open_once_the_ranking_is_done(self):
        # strace holds the program at the first file call after the user
        # file was read: the ranking (which calls nothing) is done then, and
        # no bulletin has been touched yet.
        self.need_own_process()
        if shutil.which("strace") is None:
            self.skipTest("needs strace to hold the run between its stages")
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = "detect_leaks=0"  # strace already traces it
        calls = "openat,open,close,stat,newfstatat,lstat,statx,access,getdents64"
        trace = os.path.join(tempfile.mkdtemp(prefix="kestrel-strace-"), "trace")
        self.addCleanup(shutil.rmtree, os.path.dirname(trace), ignore_errors=True)
        # Both traced runs find the pair of an earlier run, so they make the
        # same calls in the same order.
        self.assertEqual(self.board.run()[0], 0)
        subprocess.run(["strace", "-qq", "-e", f"trace={calls}", "-o", trace] + COMMAND,
                       cwd=self.board.root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=environment, timeout=60)
        with open(trace) as f:
            lines = f.read().splitlines()
        # The open of the user file, the descriptor it gave, and its close
        # (not the walk's looks at the entry, which open it O_PATH).
        opened = [(i, call.rsplit("= ", 1)[1]) for i, call in enumerate(lines, 1)
                  if call.startswith(("openat(", "open(")) and "users.dat" in call.lower()
                  and "O_PATH" not in call and call.rsplit("= ", 1)[-1].isdigit()]
        if not opened:
            self.skipTest("strace cannot trace the program here")
        at, descriptor = opened[0]
        closed = [i for i, call in enumerate(lines, 1)
                  if i > at and call.startswith(f"close({descriptor})")]
        self.assertTrue(closed, "the user file is never closed")
        # The first call after the user file's close, by its name and its
        # place among the calls of that name. A close of a descriptor no
        # traced open gave (the sanitizer runtime probes memory through a
        # pipe of its own) is not one of the program's file calls.
        opened_now = set()
        for call in lines[:closed[0]]:
            result = call.rsplit("= ", 1)[-1].split(" ")[0]
            if call.startswith(("openat(", "open(")) and result.isdigit():
                opened_now.add(result)
            elif call.startswith("close("):
                opened_now.discard(call[len("close("):].split(")")[0])
        after = closed[0] + 1
        while (lines[after - 1].startswith("close(")
               and lines[after - 1][len("close("):].split(")")[0] not in opened_now):
            after += 1
        name = lines[after - 1].split("(")[0]
        place = sum(1 for call in lines[:after] if call.startswith(name + "("))
        held = subprocess.Popen(
            ["strace", "-qq", "-o", os.devnull, "-e", f"trace={name}", "-e",
             f"inject={name}:delay_enter=3000000:when={place}"] + COMMAND,
            cwd=self.board.root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env=environment)
        self.addCleanup(lambda: held.poll() is None and held.kill())
        deadline = time.monotonic() + 20
        program = None
        binary = os.path.realpath(COMMAND[-1])
        while program is None:
            self.assertLess(time.monotonic(), deadline, "the program never started")
            try:
                with open(f"/proc/{held.pid}/task/{held.pid}/children") as f:
                    children = f.read().split()
                # strace's own short-lived children (its checks of ptrace)
                # are not the program: that one runs the binary.
                for child in children:
                    if os.path.realpath(f"/proc/{child}/exe") == binary:
                        program = int(child)
            except OSError:
                pass
            time.sleep(0.01)
        # Held: stopped by strace for a good while, not just at a call.
        stopped_since = None
        while stopped_since is None or time.monotonic() - stopped_since < 0.3:
            self.assertLess(time.monotonic(), deadline, "the run was never held")
            self.assertIsNone(held.poll(), "the run was not held between its stages")
            with open(f"/proc/{program}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            if state in ("t", "T"):
                stopped_since = stopped_since or time.monotonic()
            else:
                stopped_since = None
            time.sleep(0.01)
        files = open_files(program)
        # The user file was closed when it had been read; no bulletin is
        # open before the ranking is done.
        self.assertEqual(sorted(files), [0, 1, 2], files)
        self.assertEqual(set(files.values()), {os.devnull}, files)
        self.assertEqual(held.wait(20), 0)

    def test_no_file_open_at_the_end(self):
        self.need_own_process()
        read_end, write_end = os.pipe()
        # A full pipe holds the program at its last act, writing the final
        # screen, after both bulletins are in place (for the second the end
        # waits for an output that takes nothing).
        capacity = fcntl.fcntl(write_end, fcntl.F_GETPIPE_SZ)
        os.write(write_end, b"\0" * capacity)
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        process = subprocess.Popen(COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                                   stdout=write_end, stderr=subprocess.DEVNULL, env=environment)
        os.close(write_end)
        self.addCleanup(os.close, read_end)
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def final_write_blocked():
            # The output is written by a thread of the program's own.
            try:
                writing = False
                for task in os.listdir(f"/proc/{process.pid}/task"):
                    with open(f"/proc/{process.pid}/task/{task}/syscall") as f:
                        writing = writing or f.read().split()[1:2] == ["0x1"]
                pair = (self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS"))
            except OSError:
                return False
            return writing and pair == self.expected

        deadline = time.monotonic() + 20
        while not final_write_blocked():
            self.assertIsNone(process.poll(), "the run ended although its output was full")
            self.assertLess(time.monotonic(), deadline, "the run never reached its final write")
            time.sleep(0.02)
        files = open_files(process.pid)
        self.assertEqual(sorted(files), [0, 1, 2], files)
        output = b""
        while chunk := os.read(read_end, 65536):
            output += chunk
        self.assertEqual(process.wait(10), 0)
        self.assertTrue(output[capacity:].decode().startswith(BANNER + "\n"))


if __name__ == "__main__":
    unittest.main()
