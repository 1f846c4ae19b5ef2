"""One run at a time writes a pair: a second run waits while another holds
the write lock on the pair's lock file (on a terminal it says so, and the
line is gone once the wait is over), a break or a termination signal ends
that wait at once leaving the old pair as it was, and whoever may not
write the pair cannot block it. Where the file system has no locks at
all, a run alone still completes."""
import fcntl
import os
import signal
import subprocess
import time
import unittest

from harness import COMMAND, EMULATOR, LOCK, BoardTest, posix_only
from pty_screen import PYTE_MISSING, PtyRun, pyte

OLD_PLAIN = b"old plain bulletin\r\n"
OLD_COLOUR = b"old colour bulletin\r\n"
WAIT_LINE = "Waiting for another run of Kestrel to finish with TOPTEN.BBS"
NO_LOCKS = os.environ.get("KESTREL_NO_LOCKS", "")


@posix_only
class LockWaitTest(BoardTest):
    def lay_out(self):
        self.board.lay_out_golden(25)
        self.board.write("TOPTEN.BBS", OLD_PLAIN)
        self.board.write("TOPTEN.ANS", OLD_COLOUR)

    def hold_lock(self):
        """Another run's lock: a write lock on the lock file, held until the
        returned descriptor is closed."""
        holder = os.open(self.board.path(LOCK), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.lockf(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return holder

    def test_break_and_termination_end_the_wait_for_the_lock(self):
        # (signal, exit code): the break key ends as a break (its key wait
        # reads the end of /dev/null), SIGTERM and SIGHUP as 128 + n.
        cases = [(signal.SIGINT, 0), (signal.SIGTERM, 128 + signal.SIGTERM),
                 (signal.SIGHUP, 128 + signal.SIGHUP)]
        for sent, exit_code in cases:
            with self.subTest(signal=sent.name):
                self.new_board()
                self.lay_out()
                holder = self.hold_lock()
                self.addCleanup(os.close, holder)
                process = subprocess.Popen(COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                time.sleep(0.5)
                self.assertIsNone(process.poll(), "the run did not wait for the lock")
                started = time.monotonic()
                process.send_signal(sent)
                out, _ = process.communicate(timeout=10)
                waited = time.monotonic() - started
                self.assertEqual(process.returncode, exit_code, out)
                self.assertLess(waited, 1.0, f"the wait ended {waited:.2f} s after the signal")
                self.assertEqual(b"*Break*" in out, sent == signal.SIGINT, out)
                self.assertNotIn(b"Waiting", out)  # a piped run's log shows no wait line
                self.assertEqual(self.board.read("TOPTEN.BBS"), OLD_PLAIN)
                self.assertEqual(self.board.read("TOPTEN.ANS"), OLD_COLOUR)
                self.assertEqual(sorted(os.listdir(self.board.root)),
                                 [LOCK, "KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"])

    def test_piped_log_is_as_without_the_wait(self):
        self.lay_out()
        code, alone = self.board.run()
        self.assertEqual(code, 0)
        self.new_board()
        self.lay_out()
        holder = self.hold_lock()
        process = subprocess.Popen(COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.5)
        self.assertIsNone(process.poll(), "the run did not wait for the lock")
        os.close(holder)
        out, _ = process.communicate(timeout=20)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(out, alone)

    def test_who_may_not_write_the_pair_cannot_block_it(self):
        """The old lock (flock on the directory, which any reader can take)
        holds nothing back, nor does a reader of the lock file; as root, a
        user who may only read the board tries every lock it can."""
        self.lay_out()
        directory = os.open(self.board.root, os.O_RDONLY)
        self.addCleanup(os.close, directory)
        fcntl.flock(directory, fcntl.LOCK_SH)
        blockers = []
        if os.geteuid() == 0 and not EMULATOR:
            os.chmod(self.board.root, 0o755)
            script = ("import fcntl, os, sys, time\n"
                      "d = os.open(sys.argv[1], os.O_RDONLY)\n"
                      "fcntl.flock(d, fcntl.LOCK_SH)\n"
                      "try:\n"
                      "    f = os.open(os.path.join(sys.argv[1], sys.argv[2]), os.O_RDONLY)\n"
                      "    fcntl.lockf(f, fcntl.LOCK_SH | fcntl.LOCK_NB)\n"
                      "except OSError:\n"
                      "    pass\n"
                      "print('holding', flush=True)\n"
                      "time.sleep(60)\n")
            code, _ = self.board.run()  # the lock file exists, as on a board in use
            self.assertEqual(code, 0)
            reader = subprocess.Popen(["python3", "-c", script, self.board.root, LOCK],
                                      stdout=subprocess.PIPE, user=65534, group=65534)
            self.addCleanup(reader.wait)
            self.addCleanup(reader.kill)
            self.assertEqual(reader.stdout.readline(), b"holding\n")
            blockers.append(reader)
        started = time.monotonic()
        code, _ = self.board.run(timeout=20)
        self.assertEqual(code, 0)
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertEqual(sorted(os.listdir(self.board.root)),
                         [LOCK, "KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"])
        self.assertEqual(os.stat(self.board.path(LOCK)).st_mode & 0o777, 0o600)

    @unittest.skipIf(pyte is None, PYTE_MISSING)
    def test_a_long_wait_shows_a_line_that_goes_when_it_ends(self):
        self.lay_out()
        alone = PtyRun(self.board.root)
        self.addCleanup(alone.close)
        self.assertEqual(alone.wait(20), 0)
        self.new_board()
        self.lay_out()
        holder = self.hold_lock()
        run = PtyRun(self.board.root)
        self.addCleanup(run.close)
        started = time.monotonic()
        run.read_until(lambda r: r.screen.text(6) == WAIT_LINE, 10, "wait line")
        self.assertGreaterEqual(time.monotonic() - started, 0.9, "the line came before a second")
        self.assertTrue(run.alive())
        os.close(holder)
        self.assertEqual(run.wait(20), 0)
        self.assertEqual(run.screen.display, alone.screen.display)
        self.assertEqual((run.screen.cursor.x, run.screen.cursor.y),
                         (alone.screen.cursor.x, alone.screen.cursor.y))
        for row in range(1, 8):
            for column in range(1, 81):
                self.assertEqual(run.screen.cell(row, column), alone.screen.cell(row, column),
                                 (row, column))

    @unittest.skipIf(not NO_LOCKS or EMULATOR, "no seccomp launcher in this build")
    def test_a_run_alone_completes_where_there_are_no_locks(self):
        plain, colour = self.board.lay_out_golden(25)
        self.board.write("TOPTEN.BBS", OLD_PLAIN)
        done = subprocess.run([NO_LOCKS] + COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")),
                         (plain, colour))
        # The exclusive-create lock file is gone with the run.
        self.assertEqual(sorted(os.listdir(self.board.root)),
                         [LOCK, "KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"])


if __name__ == "__main__":
    unittest.main()
