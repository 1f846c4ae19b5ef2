"""Stops that must come whatever the run is doing: a termination or a break
while KESTREL.CFG is a 20 GB run of 00 bytes (read on and on, never a line),
memory running out at any limit the program can start under, and a terminal
that reports an absurd size."""
import os
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

from harness import COMMAND, EMULATOR, BoardTest, posix_only
from pty_screen import PtyRun

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "examples", "board")
# How long a stopped run may take to end.
STOP_END = 2.0
# The largest address-space limit tried, in KiB (ulimit -v counts KiB).
LARGEST_LIMIT = 32 * 1024


def report(line):
    print(f"\n  [{line}]", file=sys.stderr, end="")


def bytes_read(pid):
    """What the process has read so far (Linux /proc), or None."""
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def sanitized():
    """The program was built with AddressSanitizer, which reserves terabytes
    of address space and cannot run under ulimit -v at all."""
    with open(COMMAND[-1], "rb") as f:
        program = f.read()
    return b"AddressSanitizer" in program or b"libasan" in program or b"__asan_init" in program


@posix_only
class NulConfigurationTest(BoardTest):
    def lay_out_nul_configuration(self):
        """KESTREL.CFG as a sparse file of 20 GB of 00 bytes, which costs no
        disk; the test is skipped where the file system keeps no holes."""
        path = self.board.path("KESTREL.CFG")
        with open(path, "wb") as f:
            f.truncate(20 * 1024 ** 3)
        if os.stat(path).st_blocks * 512 > 1024 ** 2:
            self.skipTest("the file system stores no sparse files")

    def test_termination_and_break_end_the_read_of_a_run_of_00_bytes(self):
        # (signal, how the run got it from whoever started it, exit code):
        # the break's key wait reads the end of /dev/null; SIGTERM and
        # SIGHUP end the run as 128 + n. A signal blocked or ignored at the
        # start (nohup, a daemon's mask) must end the run all the same.
        cases = [(signal.SIGTERM, "as usual", 128 + signal.SIGTERM),
                 (signal.SIGHUP, "as usual", 128 + signal.SIGHUP), (signal.SIGINT, "as usual", 0),
                 (signal.SIGINT, "blocked", 0), (signal.SIGINT, "ignored", 0),
                 (signal.SIGHUP, "blocked", 128 + signal.SIGHUP),
                 (signal.SIGHUP, "ignored", 128 + signal.SIGHUP)]
        inherit = {
            "as usual": lambda number: None,
            "blocked": lambda number: lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {number}),
            "ignored": lambda number: lambda: signal.signal(number, signal.SIG_IGN),
        }
        for sent, how, exit_code in cases:
            with self.subTest(signal=sent.name, inherited=how):
                self.new_board()
                self.lay_out_nul_configuration()
                process = subprocess.Popen(COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           preexec_fn=inherit[how](sent))
                self.addCleanup(process.kill)
                # Well into the 00 bytes: a megabyte read, or half a second
                # where /proc does not say.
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
                report(f"{sent.name} ({how}) ended the read of 20 GB of 00 bytes after "
                       f"{latency * 1000:.0f} ms, exit {process.returncode}")
                self.assertEqual(process.returncode, exit_code, out)
                self.assertLess(latency, STOP_END)
                self.assertEqual(b"*Break*" in out, sent == signal.SIGINT, out)
                self.assertNotIn(b"Interrupted", out)
                self.assertEqual(sorted(os.listdir(self.board.root)), ["KESTREL.CFG"])


    def test_break_waits_for_a_key_on_a_dumb_terminal_and_with_output_a_pipe(self):
        # The break key on the terminal while the run reads: on a terminal
        # with TERM=dumb the message and the prompt show before the key and
        # nothing after it; with output a pipe the log gets them at the end
        # only, as a run's log always has.
        screen = (b"Kestrel v1.5 Top-ten caller bulletins for your board\n*Break*\n"
                  b"Hit any key to return to system\n")
        for output in ("tty", "pipe"):
            with self.subTest(output=output):
                self.new_board()
                self.lay_out_nul_configuration()
                run = PtyRun(self.board.root, stdout=output, env={"TERM": "dumb"}, screen=False)
                self.addCleanup(run.close)
                deadline = time.monotonic() + (10 if EMULATOR else 5)
                while time.monotonic() < deadline and (bytes_read(run.pid) or 0) < 1024 ** 2:
                    time.sleep(0.01)
                run.send(b"\x03")
                run.pump(1.5)
                self.assertTrue(run.alive(), "the break did not wait for a key")
                # What the terminal shows but the echo of the break key.
                shown = bytes(run.raw).replace(b"^C", b"")
                if output == "tty":
                    self.assertEqual(shown, screen.replace(b"\n", b"\r\n"))
                else:
                    self.assertEqual(shown, b"")
                    self.assertEqual(select.select([run.output_pipe], [], [], 0)[0], [],
                                     "the log was written before the key")
                run.send(b"k")
                self.assertEqual(run.wait(5), 0)
                self.assertEqual(bytes(run.raw).replace(b"^C", b""), shown)
                if output == "pipe":
                    self.assertEqual(run.piped, screen)
                self.assertEqual(sorted(os.listdir(self.board.root)), ["KESTREL.CFG"])


@posix_only
class MemoryLimitTest(BoardTest):
    def run_limited(self, limit, arguments=()):
        """Runs the program under ulimit -v limit (KiB) on the board; returns
        (exit code as the shell's child saw it, standard output)."""
        command = " ".join(["exec"] + [f"'{part}'" for part in COMMAND + list(arguments)])
        done = subprocess.run(["/bin/sh", "-c", f"ulimit -v {limit} && {command}"],
                              cwd=self.board.root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def lowest_starting_limit(self):
        """The lowest limit (KiB) at which --version exits 0, by bisection
        between one that cannot load the program and LARGEST_LIMIT."""
        low, high = 1024, LARGEST_LIMIT  # low fails, high works
        self.assertEqual(self.run_limited(high, ["--version"])[0], 0)
        self.assertNotEqual(self.run_limited(low, ["--version"])[0], 0)
        while high - low > 4:
            middle = (low + high) // 2
            if self.run_limited(middle, ["--version"])[0] == 0:
                high = middle
            else:
                low = middle
        return high

    def test_no_limit_on_memory_aborts_the_run(self):
        if EMULATOR:
            self.skipTest("the limit would count the emulator's memory")
        if sanitized():
            self.skipTest("AddressSanitizer cannot run under an address-space limit")
        lowest = self.lowest_starting_limit()
        # Finely over the first half megabyte, where the run's own
        # allocations meet the limit, then coarsely up to 32 MB.
        limits = list(range(lowest, lowest + 512, 8)) + list(range(lowest + 512, LARGEST_LIMIT + 1,
                                                                   256))
        codes = {}
        for limit in limits:
            self.new_board()
            shutil.copytree(SAMPLE, self.board.root, dirs_exist_ok=True)
            code, out = self.run_limited(limit)
            codes.setdefault(code, []).append(limit)
            with self.subTest(limit=limit):
                self.assertGreaterEqual(code, 0, f"killed by signal {-code}: {out!r}")
                self.assertIn(code, (0, 255), out)
                self.assertNotIn(b"terminate called", out)
                if code == 255:
                    self.assertIn(b"Out of memory while ", out)
                    self.assertNotIn("TOPTEN.BBS", os.listdir(self.board.root))
                else:
                    self.assertIn("TOPTEN.BBS", os.listdir(self.board.root))
        summary = ", ".join(f"exit {code} at {len(seen)} limits ({min(seen)}-{max(seen)} KiB)"
                            for code, seen in sorted(codes.items()))
        report(f"--version starts at {lowest} KiB; {len(limits)} limits up to "
               f"{LARGEST_LIMIT} KiB: {summary}")


@posix_only
class HugeTerminalTest(BoardTest):
    def test_a_terminal_of_65535_by_65535_runs_to_the_end(self):
        shutil.copytree(SAMPLE, self.board.root, dirs_exist_ok=True)
        run = PtyRun(self.board.root, rows=65535, columns=65535, stdin="null", screen=False)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(30), 0, run.raw[-2000:])
        self.assertIn(b"Top-ten caller bulletins", bytes(run.raw))
        self.assertTrue(self.board.read("TOPTEN.BBS").startswith(b"@MOREOFF@\r\n"))


if __name__ == "__main__":
    unittest.main()
