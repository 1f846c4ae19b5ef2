"""A second run waits for the one that holds the bulletins' directory, and
a break or a termination signal ends that wait at once, leaving the old
pair as it was."""
import fcntl
import os
import signal
import subprocess
import time
import unittest

from harness import COMMAND, BoardTest, posix_only

OLD_PLAIN = b"old plain bulletin\r\n"
OLD_COLOUR = b"old colour bulletin\r\n"


@posix_only
class LockWaitTest(BoardTest):
    def test_break_and_termination_end_the_wait_for_the_lock(self):
        # (signal, exit code): the break key ends as a break (its key wait
        # reads the end of /dev/null), SIGTERM and SIGHUP as 128 + n.
        cases = [(signal.SIGINT, 0), (signal.SIGTERM, 128 + signal.SIGTERM),
                 (signal.SIGHUP, 128 + signal.SIGHUP)]
        for sent, exit_code in cases:
            with self.subTest(signal=sent.name):
                self.new_board()
                self.board.lay_out_golden(25)
                self.board.write("TOPTEN.BBS", OLD_PLAIN)
                self.board.write("TOPTEN.ANS", OLD_COLOUR)
                holder = os.open(self.board.root, os.O_RDONLY)
                self.addCleanup(os.close, holder)
                fcntl.flock(holder, fcntl.LOCK_EX)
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
                self.assertEqual(self.board.read("TOPTEN.BBS"), OLD_PLAIN)
                self.assertEqual(self.board.read("TOPTEN.ANS"), OLD_COLOUR)
                self.assertEqual(sorted(os.listdir(self.board.root)),
                                 ["KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"])
                fcntl.flock(holder, fcntl.LOCK_UN)


if __name__ == "__main__":
    unittest.main()
