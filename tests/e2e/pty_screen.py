"""Runs the built kestrel on a pseudo-terminal of a chosen size, as an
operator's terminal runs it, and reads what the terminal shows.

The program gets the terminal as its controlling terminal (a session of its
own), TERM=xterm and the window size set before it starts. Its output is fed
to a pyte screen, whose cells tell the text, the colours and the cursor. The
program never waits for its terminal, so a test holds a run in the middle of
its work by stopping the process (SIGSTOP) and lets it go on with SIGCONT;
what it typed or sent meanwhile is taken at the run's next look.

pyte comes from Debian's python3-pyte, so these tests run under
/usr/bin/python3; without it, the tests that need a screen are skipped with
PYTE_MISSING as the reason.
"""
import errno
import fcntl
import os
import select
import shlex
import signal
import struct
import subprocess
import tempfile
import termios
import time

from harness import COMMAND

try:
    import pyte
    from pyte.graphics import BG_ANSI, FG_ANSI
except ImportError:  # the signal tests still run; the screen tests skip
    pyte = None

PYTE_MISSING = ("python3-pyte is not installed for this interpreter "
                "(apt-get install python3-pyte, then run under /usr/bin/python3)")

if pyte is not None:
    class TerminalScreen(pyte.Screen):
        """A pyte screen that tells the bright colours apart as a terminal
        shows them (SGR 90-97 give "brightgreen" and the like, with no bold
        left behind), and counts the bells and whole-screen erasures it was
        sent."""

        def __init__(self, columns, lines):
            super().__init__(columns, lines)
            self.bells = 0
            self.display_erasures = 0

        def bell(self, *args):
            self.bells += 1

        def erase_in_display(self, how=0, *args, **kwargs):
            self.display_erasures += 1
            super().erase_in_display(how, *args, **kwargs)

        def select_graphic_rendition(self, *attrs, **kwargs):
            if not attrs or 38 in attrs or 48 in attrs:
                super().select_graphic_rendition(*attrs, **kwargs)
                return
            plain = []
            for attr in attrs:
                if 90 <= attr <= 97 or 100 <= attr <= 107:
                    if plain:
                        super().select_graphic_rendition(*plain)
                        plain = []
                    if attr < 100:
                        change = {"fg": "bright" + FG_ANSI[attr - 60]}
                    else:
                        change = {"bg": "bright" + BG_ANSI[attr - 60]}
                    self.cursor.attrs = self.cursor.attrs._replace(**change)
                else:
                    plain.append(attr)
            if plain:
                super().select_graphic_rendition(*plain)

        def text(self, row):
            """Row `row` (from 1) as text, trailing blanks removed."""
            return self.display[row - 1].rstrip()

        def cell(self, row, column):
            """The pyte Char at row, column (both from 1)."""
            return self.buffer[row - 1][column - 1]

        def dump(self):
            return "\n".join(f"{y + 1:2}|{line}" for y, line in enumerate(self.display))


def _take_controlling_terminal():
    """In the child: the terminal on stdin, stdout or stderr becomes the new
    session's controlling terminal, so the break key and a hang-up reach it."""
    for fd in (0, 1, 2):
        if os.isatty(fd):
            fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
            return


class EchoFilter:
    """Removes the terminal's own echoes of typed keys from the output, so
    that the screen shows only what the program wrote. Each expected echo
    is taken out at its next occurrence, also when it is split between two
    reads."""

    def __init__(self):
        self.expected = []
        self.held = b""
        self.removed = 0

    def expect(self, echo):
        self.expected.append(echo)

    def feed(self, data):
        buffer = self.held + data
        self.held = b""
        out = bytearray()
        while self.expected and buffer:
            echo = self.expected[0]
            at = buffer.find(echo)
            if at >= 0:
                out += buffer[:at]
                buffer = buffer[at + len(echo):]
                self.expected.pop(0)
                self.removed += 1
                continue
            keep = next((k for k in range(min(len(echo) - 1, len(buffer)), 0, -1)
                         if buffer.endswith(echo[:k])), 0)
            out += buffer[:len(buffer) - keep]
            self.held = buffer[len(buffer) - keep:]
            buffer = b""
        out += buffer
        return bytes(out)

    def flush(self):
        rest, self.held = self.held, b""
        return rest


class PtyRun:
    """One run of kestrel on a fresh pseudo-terminal.

    stdin and stdout are "tty", "null" (stdin only) or "pipe" (stdout only).
    before: bytes the terminal shows before kestrel starts (sent by cat).
    stty_file: the terminal's `stty -a` after kestrel ended is written there
    (and the one before it to stty_file + ".before"); kestrel then runs
    under a shell that survives the break key, and the exit code is the
    shell's copy of kestrel's.
    typed_ahead: keys typed on the terminal before kestrel starts (their
    echo is taken out of the screen's input).
    screen: feed a pyte screen (REQUIRES pyte); else the bytes are only kept.
    """

    def __init__(self, cwd, rows=25, columns=80, stdin="tty", stdout="tty", env=None,
                 before=None, stty_file=None, typed_ahead=b"", screen=True):
        self.raw = bytearray()
        self.echoes = EchoFilter()
        self.screen = TerminalScreen(columns, rows) if screen else None
        self.stream = pyte.ByteStream(self.screen) if screen else None
        self.master, slave = os.openpty()
        attributes = termios.tcgetattr(slave)
        # The break key must not throw away output already on its way: the
        # screen is only right when it gets every byte.
        attributes[3] |= termios.NOFLSH
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        if typed_ahead:
            self.send(typed_ahead)
            self.expect_echo(typed_ahead)

        environment = dict(os.environ)
        for name in ("NO_COLOR", "COLUMNS", "LINES"):
            environment.pop(name, None)
        environment["TERM"] = "xterm"
        environment.update(env or {})

        argv = list(COMMAND)
        self.wrapped = stty_file is not None
        if before is not None or stty_file is not None:
            script = []
            if before is not None:
                descriptor, before_file = tempfile.mkstemp(prefix="kestrel-terminal-")
                with os.fdopen(descriptor, "wb") as f:
                    f.write(before)
                script.append(f"cat {shlex.quote(before_file)}; rm -f {shlex.quote(before_file)}")
            command = " ".join(shlex.quote(a) for a in argv)
            if stty_file is not None:
                target = shlex.quote(stty_file)
                script.append(f"stty -a > {target}.before; trap : INT; {command}; code=$?; "
                              f"stty -a > {target}; exit $code")
            else:
                script.append(f"exec {command}")
            argv = ["/bin/sh", "-c", "; ".join(script)]

        self.output_pipe = None
        stdout_target = slave
        if stdout == "pipe":
            read_end, stdout_target = os.pipe()
            self.output_pipe = read_end
        stdin_target = slave if stdin == "tty" else subprocess.DEVNULL
        self.process = subprocess.Popen(
            argv, cwd=cwd, env=environment, stdin=stdin_target, stdout=stdout_target,
            stderr=slave, start_new_session=True, preexec_fn=_take_controlling_terminal)
        os.close(slave)
        if stdout == "pipe":
            os.close(stdout_target)
        self.ended = None
        self.eof = False

    @property
    def pid(self):
        return self.process.pid

    def program_pid(self):
        """kestrel's process id, also when it runs under the shell (then it
        is the shell's one child while it runs)."""
        if not self.wrapped:
            return self.process.pid
        with open(f"/proc/{self.pid}/task/{self.pid}/children") as f:
            children = f.read().split()
        if len(children) != 1:
            raise AssertionError(f"the shell has the children {children}, not kestrel alone")
        return int(children[0])

    def hold_after_banner(self, timeout=20):
        """Stops the program (SIGSTOP) as soon as its banner reaches the
        terminal, so a key or signal sent before resume() arrives in the
        middle of its work."""
        deadline = time.monotonic() + timeout
        while b"Top-ten caller bulletins" not in self.raw:
            if time.monotonic() > deadline or self.eof:
                raise AssertionError("no banner within the time; the terminal shows:\n"
                                     + self.shown())
            self.read(0.01)
        os.kill(self.program_pid(), signal.SIGSTOP)

    def resume(self):
        """Lets a held program go on."""
        os.kill(self.program_pid(), signal.SIGCONT)

    def alive(self):
        return self.process.poll() is None

    def send(self, data):
        """Types bytes on the terminal's keyboard."""
        os.write(self.master, data)

    def expect_echo(self, echo):
        """The terminal will echo these bytes among the program's output."""
        self.echoes.expect(echo)

    def _take(self, data):
        self.raw += data
        if self.stream is not None:
            self.stream.feed(self.echoes.feed(data))

    def read(self, timeout):
        """Reads what the terminal got within timeout seconds; False at its end."""
        if self.eof:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError as error:
            if error.errno != errno.EIO:
                raise
            data = b""
        if not data:  # every program on the terminal has closed it
            self.eof = True
            if self.stream is not None:
                self.stream.feed(self.echoes.flush())
            return False
        self._take(data)
        return True

    def pump(self, seconds):
        """Reads for the given time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read(max(0.0, min(0.05, deadline - time.monotonic())))

    def read_until(self, condition, timeout, what):
        """Reads until condition(self) holds; fails with the screen shown
        when it does not within timeout seconds."""
        deadline = time.monotonic() + timeout
        while not condition(self):
            if time.monotonic() > deadline:
                raise AssertionError(f"no {what} within {timeout} s; the terminal shows:\n"
                                     + self.shown())
            self.read(0.05)

    def wait(self, timeout):
        """Reads until the program has ended and the terminal is closed;
        returns the exit code, or None when it is still running after
        timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.alive() and self.ended is None:
                self.ended = time.monotonic()
            if not self.alive() and self.eof:
                break
            self.read(0.05)
        if self.alive():
            return None
        if self.ended is None:
            self.ended = time.monotonic()
        if self.output_pipe is not None:
            self.piped = self._read_pipe()
        return self.process.returncode

    def _read_pipe(self):
        chunks = []
        while True:
            chunk = os.read(self.output_pipe, 65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)

    def shown(self):
        if self.screen is not None:
            return self.screen.dump()
        return repr(bytes(self.raw[-2000:]))

    def close(self):
        """Ends the run if it is still going (its whole session) and
        releases the terminal; later calls do nothing."""
        if getattr(self, "closed", False):
            return
        self.closed = True
        if self.alive():
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        os.close(self.master)
        if self.output_pipe is not None:
            os.close(self.output_pipe)
