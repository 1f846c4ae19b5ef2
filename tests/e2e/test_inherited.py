"""What a run inherits from whoever started it: a closed standard input
(`kestrel <&-` in a nightly event's script), and SIGINT or SIGHUP blocked
or ignored (nohup, a daemon's mask). None of it may change what the run
reads, writes or answers to."""
import fcntl
import os
import signal
import subprocess
import sys
import time
import unittest

from harness import COMMAND, EMULATOR, BoardTest, posix_only
from test_stops import STOP_END, bytes_read

# fcntl's F_SETPIPE_SZ (Linux), which Python names only from 3.10 on.
SET_PIPE_SIZE = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def report(line):
    print(f"\n  [{line}]", file=sys.stderr, end="")


def close_standard_input():
    os.close(0)


def open_descriptors(pid):
    """The descriptors the process has open, each with what it stands for;
    None once the process is gone."""
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return None
    found = {}
    for name in names:
        try:
            found[int(name)] = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            pass
    return found


@posix_only
class ClosedInputTest(BoardTest):
    def run_without_input(self):
        """Runs kestrel here with standard input closed; returns (exit code,
        stdout bytes)."""
        done = subprocess.run(COMMAND, cwd=self.board.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=close_standard_input, timeout=60)
        return done.returncode, done.stdout

    def test_a_run_without_standard_input_reads_and_writes_as_usual(self):
        # The board's directory and its files take descriptor 0 then: each
        # must be read as any other.
        plain, colour = self.board.lay_out_golden(10)
        code, with_input = self.board.run()
        self.assertEqual(code, 0)
        self.new_board()
        self.board.lay_out_golden(10)
        code, screen = self.run_without_input()
        self.assertEqual(code, 0, screen)
        self.assertEqual(screen, with_input)
        self.assertEqual((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")), (plain, colour))

    @unittest.skipIf(EMULATOR or not os.path.isdir("/proc/self/fd"),
                     "the run's own descriptors are read from Linux's /proc")
    def test_a_run_without_standard_input_closes_every_descriptor_it_opened(self):
        # Standard output is a pipe full already, so the run's one write of
        # its screen, made once the bulletins are in place and every file
        # closed, waits (a second) for a reader: the descriptors it holds
        # meanwhile are those it was given and no other.
        plain, colour = self.board.lay_out_golden(10)
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        try:
            fcntl.fcntl(writer, SET_PIPE_SIZE, 4096)
        except OSError:
            pass
        os.set_blocking(writer, False)
        try:
            while True:
                os.write(writer, b"x" * 4096)
        except BlockingIOError:
            pass
        process = subprocess.Popen(COMMAND, cwd=self.board.root, stdout=writer, stderr=subprocess.DEVNULL,
                                   preexec_fn=close_standard_input)
        os.close(writer)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 30
        while (not os.path.exists(self.board.path("TOPTEN.ANS")) and process.poll() is None
               and time.monotonic() < deadline):
            time.sleep(0.005)
        self.assertTrue(os.path.exists(self.board.path("TOPTEN.ANS")), "the run wrote no bulletins")
        given = {1, 2}
        seen = None
        while True:
            now = open_descriptors(process.pid)
            if now is None or process.poll() is not None:
                break
            seen = now
            if set(now) == given:
                break
            time.sleep(0.005)
        os.set_blocking(reader, False)
        try:
            while os.read(reader, 65536):
                pass
        except BlockingIOError:
            pass
        process.wait(timeout=30)
        self.assertIsNotNone(seen, "the run ended before its descriptors could be read")
        self.assertEqual({fd: path for fd, path in seen.items() if fd not in given}, {},
                         "descriptors still open once the bulletins were written")
        self.assertEqual(process.returncode, 0)
        self.assertEqual((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")), (plain, colour))


@posix_only
class InheritedSignalsTest(BoardTest):
    def test_a_break_or_a_hang_up_blocked_or_ignored_at_the_start_still_ends_the_run(self):
        # The run reads 20 GB of 00 bytes until the signal comes; the break
        # then waits for a key, which is the end of /dev/null.
        def blocked(number):
            return lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {number})

        def ignored(number):
            return lambda: signal.signal(number, signal.SIG_IGN)

        cases = [(signal.SIGINT, "blocked", blocked, 0), (signal.SIGINT, "ignored", ignored, 0),
                 (signal.SIGHUP, "blocked", blocked, 128 + signal.SIGHUP),
                 (signal.SIGHUP, "ignored", ignored, 128 + signal.SIGHUP)]
        for sent, how, inherit, exit_code in cases:
            with self.subTest(signal=sent.name, inherited=how):
                self.new_board()
                path = self.board.path("KESTREL.CFG")
                with open(path, "wb") as f:
                    f.truncate(20 * 1024 ** 3)
                if os.stat(path).st_blocks * 512 > 1024 ** 2:
                    self.skipTest("the file system stores no sparse files")
                process = subprocess.Popen(COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           preexec_fn=inherit(sent))
                self.addCleanup(process.kill)
                deadline = time.monotonic() + (10 if EMULATOR else 5)
                while time.monotonic() < deadline and process.poll() is None:
                    done = bytes_read(process.pid)
                    if done is None:
                        time.sleep(0.5)
                        break
                    if done > 1024 ** 2:
                        break
                    time.sleep(0.01)
                self.assertIsNone(process.poll(), "the run ended before the signal")
                sent_at = time.monotonic()
                process.send_signal(sent)
                try:
                    out, _ = process.communicate(timeout=STOP_END + 8)
                except subprocess.TimeoutExpired:
                    self.fail(f"the run went on reading after {sent.name}")
                latency = time.monotonic() - sent_at
                report(f"{sent.name} {how} at the start ended the run after {latency * 1000:.0f} ms")
                self.assertEqual(process.returncode, exit_code, out)
                self.assertLess(latency, STOP_END)
                self.assertEqual(b"*Break*" in out, sent == signal.SIGINT, out)
                self.assertEqual(sorted(os.listdir(self.board.root)), ["KESTREL.CFG"])


if __name__ == "__main__":
    unittest.main()
