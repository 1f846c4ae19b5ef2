"""Load: the largest board (32,767 records, the operator's spread through
them) run 200 times in a row in the same board directory, and the program's
open files looked at from outside while it is held in the middle of its
work and at its very end."""
import fcntl
import os
import subprocess
import sys
import time
import unittest

import big_board
from harness import COMMAND, EMULATOR, BoardTest
from pty_screen import PtyRun

RUNS = 200
BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"


def report(line):
    print(f"\n  [{line}]", file=sys.stderr, end="")


def open_files(pid):
    """{descriptor: what it is open on} of a running process."""
    folder = f"/proc/{pid}/fd"
    return {int(fd): os.readlink(os.path.join(folder, fd)) for fd in os.listdir(folder)}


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
        listing = ["KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"]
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

    def test_no_file_open_while_the_sort_runs(self):
        self.need_own_process()
        run = PtyRun(self.board.root, screen=False)
        self.addCleanup(run.close)
        run.read_until(lambda r: b"Sorting Record" in r.raw, 20, "sorting line")
        time.sleep(0.3)  # the program blocks on its terminal, in the sort
        self.assertTrue(run.alive())
        files = open_files(run.pid)
        # The user file was closed when it had been read; no bulletin is
        # open before the ranking is done.
        self.assertEqual(sorted(files), [0, 1, 2], files)
        self.assertEqual(len(set(files.values())), 1, files)
        self.assertEqual(run.wait(20), 0)

    def test_no_file_open_at_the_end(self):
        self.need_own_process()
        read_end, write_end = os.pipe()
        # A full pipe holds the program at its last act, writing the final
        # screen, after both bulletins are in place.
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
            try:
                with open(f"/proc/{process.pid}/syscall") as f:
                    writing = f.read().split()[1:2] == ["0x1"]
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
