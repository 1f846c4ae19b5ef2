"""A run started with standard input closed (`kestrel <&-` in a nightly
event's script): the board's directory and files then take descriptor 0,
and must be read, written and closed as any other. (Signals blocked or
ignored at the start are test_stops' cases.)"""
import fcntl
import os
import subprocess
import time
import unittest

from harness import COMMAND, EMULATOR, BoardTest, posix_only

# fcntl's F_SETPIPE_SZ (Linux), which Python names only from 3.10 on.
SET_PIPE_SIZE = getattr(fcntl, "F_SETPIPE_SZ", 1031)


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
            # A process that is gone, or closing everything as it exits,
            # no longer holds what it was given.
            if now is None or not given <= set(now):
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


if __name__ == "__main__":
    unittest.main()
