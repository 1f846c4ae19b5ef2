#!/usr/bin/env python3
"""kestrel.exe's screen on Wine's console against the POSIX build's on a
terminal, cell by cell and colour by colour.

Each case lays out a board twice. The POSIX build runs on an 80x25
pseudo-terminal and its output is replayed with pyte, as the terminal tests
do. kestrel.exe runs under Wine, on a pseudo-terminal too, as the child of
console_cells.exe, which makes Wine's console 80x25, answers the key prompt,
presses the break key and reads every cell and attribute of the window back
at the end. A console attribute is the DOS attribute byte (foreground in the
low four bits, background in the high four), so both screens are compared
as characters and DOS colour numbers; the terminal's default colours are
light grey on black, as the console's blank cells are. Both bottom rows show
a marker before the run: the run must leave it alone.

The break during the run is pressed once the banner shows. On the terminal
it is a SIGINT already pending when the program starts, so it is taken at
the run's first look, before the sort has begun. console_cells runs
kestrel.exe's main thread in short slices until the banner shows, holds it,
and delivers the break as Windows does, by starting kernelbase's
CtrlRoutine on a thread of the program's, before it lets the main thread go
on: the break is taken at the next look, before the sort, and the two
screens are the same. (Wine hands GenerateConsoleCtrlEvent and a Ctrl+C key
record to the main thread as a signal, so they cannot arrive while that
thread is held.) Should the hold have come too late all the same, the run
(its screen shows the sort's progress line) is made again, up to four times
in all. GenerateConsoleCtrlEvent(CTRL_C_EVENT) itself is pressed at the
error stop's key wait, which it ends as a key does; on the terminal that is
a SIGINT.

Usage: test_wine_console.py HOST-KESTREL KESTREL-EXE [CONSOLE-CELLS-EXE]
console_cells.exe is taken from kestrel.exe's folder when not given.
WINEPREFIX must name a prefix that exists (tools/wine-console-test.sh sets
one up). Exit code 0 when every case gives the same screen, 1 when one does
not (both screens and the differing cells are printed), 2 on a usage error.
"""
import collections
import fcntl
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import big_board  # noqa: E402
from board_model import configuration, record  # noqa: E402
from pty_screen import PYTE_MISSING, pyte  # noqa: E402

if pyte is not None:
    from pty_screen import TerminalScreen  # noqa: E402

ROWS, COLUMNS = 25, 80
BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"
PROMPT = "Hit any key to return to system"
BOTTOM = "BOTTOM ROW"
# DOS colour numbers of the names pyte gives the SGR colours the terminal
# mirror sends (30-37 and 40-47 dark, 90-97 bright), and of its defaults.
DOS_COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
               "brown": 6, "white": 7}
DOS_COLOURS.update({"bright" + name: number + 8 for name, number in DOS_COLOURS.items()})
DEFAULT_FOREGROUND, DEFAULT_BACKGROUND = 7, 0
COLOUR_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
                "dark grey", "light blue", "light green", "light cyan", "light red",
                "light magenta", "yellow", "white"]
# How long one run may take before it counts as hung.
RUN_TIMEOUT = 15
# A break screen that shows this was taken after the sort had begun; such a
# run is made again, at most this many times in all.
LATE_BREAK = "Sorting Record"
BREAK_ATTEMPTS = 4


def sample_board(root):
    shutil.copytree(os.path.join(HERE, "..", "..", "examples", "board"), root, dirs_exist_ok=True)


def two_thousand_callers(root):
    """2,000 callers and three records of the operator, values spread with
    ties, CP437 letters in some names."""
    users = []
    for i in range(2003):
        if i % 700 == 5:
            users.append((b"SYSOP", 1, 2, 3))
            continue
        name = b"Caller %04d" % i + (b" \x8e\x99" if i % 3 == 0 else b"")
        users.append((name, i * 7919 % 50021, i * 104729 % 30011, i * 31 % 3001))
    with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
        f.write(configuration(b"Sysop", b"two thousand callers", b"bbs", b"TOPTEN",
                              [b"1", b"2.5", b"-.1"]))
    os.makedirs(os.path.join(root, "bbs", "MWORK"))
    with open(os.path.join(root, "bbs", "MWORK", "USERS.DAT"), "wb") as f:
        f.write(b"".join(record(*user) for user in users))


def short_configuration(root):
    """An error stop: KESTREL.CFG ends after two lines; the run waits for a key."""
    with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
        f.write(b"Sysop\r\nonly two lines\r\n")


def missing_user_file(root):
    """A fatal stop: the user file is not there; the run ends at once."""
    with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
        f.write(configuration(b"Sysop", b"", b"bbs", b"TOPTEN", [b"1", b"1", b"1"]))


class Case(collections.namedtuple("Case", "name lay_out answer break_by exit_code must_show env",
                                   defaults=(None, None, 0, "", None))):
    """One comparison: its name, what lays out the board, how the key prompt
    is answered (None when there is none, "key" or "break"), how the break
    is pressed during the run (None or a --break-by of console_cells), the
    exit code, a text the screen must show and the environment's additions.
    The text keeps a comparison of two broken runs from passing: both screens
    must show what the case is about."""


CASES = [
    Case("sample board", sample_board, must_show="Writing 10 out of 24"),
    Case("sample board, NO_COLOR", sample_board, must_show="Writing 10 out of 24",
         env={"NO_COLOR": "1"}),
    Case("2,000 callers", two_thousand_callers, must_show="Writing 10 out of 2000"),
    Case("error stop", short_configuration, answer="key", exit_code=255,
         must_show="Input past end of file while reading KESTREL.CFG"),
    Case("fatal stop", missing_user_file, exit_code=1,
         must_show="bbs\\MWORK\\USERS.DAT not found!"),
    Case("break during the run", big_board.lay_out, answer="key", break_by="thread",
         must_show="*Break*"),
    Case("break at the error stop's key wait", short_configuration, answer="break",
         exit_code=255, must_show="Input past end of file while reading KESTREL.CFG"),
]


class Screen:
    """25 rows of 80 cells, each (character, foreground, background) with DOS
    colour numbers, and the cursor (row, column from 1)."""

    def __init__(self, cells, cursor):
        self.cells = cells
        self.cursor = cursor

    def text(self, row):
        return "".join(cell[0] for cell in self.cells[row])

    def shows(self, text):
        return any(text in self.text(row) for row in range(ROWS))

    def dump(self):
        """The rows as text, control characters as their pictures (U+2400 on),
        so an escape sequence shown as text does not act on a log's terminal."""
        pictures = {code: 0x2400 + code for code in range(32)}
        pictures[127] = 0x2421
        return "\n".join(f"{row + 1:2}|{self.text(row).translate(pictures)}"
                          for row in range(ROWS))


def pyte_colour(name, default):
    if name == "default":
        return default
    return DOS_COLOURS.get(name, f"?{name}")  # anything else never matches a number


def from_pyte(screen):
    cells = []
    for row in range(ROWS):
        line = []
        for column in range(COLUMNS):
            char = screen.buffer[row][column]
            foreground = pyte_colour(char.fg, DEFAULT_FOREGROUND)
            background = pyte_colour(char.bg, DEFAULT_BACKGROUND)
            if char.reverse:
                foreground, background = background, foreground
            if char.bold or char.italics or char.underscore or char.strikethrough:
                foreground = f"?{foreground} in bold, italics, underlined or struck through"
            line.append((char.data, foreground, background))
        cells.append(line)
    return Screen(cells, (screen.cursor.y + 1, screen.cursor.x + 1))


def from_report(report):
    cells = []
    for text, attributes in zip(report["text"], report["attributes"]):
        if len(text) != COLUMNS or len(attributes) != 2 * COLUMNS:
            raise AssertionError(f"a report row is not {COLUMNS} cells: {text!r}")
        line = []
        for column in range(COLUMNS):
            attribute = int(attributes[2 * column:2 * column + 2], 16)
            line.append((text[column], attribute & 15, attribute >> 4))
        cells.append(line)
    return Screen(cells, tuple(report["cursor"]))


def colour_text(colour):
    return COLOUR_NAMES[colour] if isinstance(colour, int) else str(colour)


def differences(wine, posix):
    """The cells that differ, as lines of text."""
    found = []
    for row in range(ROWS):
        for column in range(COLUMNS):
            a, b = wine.cells[row][column], posix.cells[row][column]
            if a != b:
                found.append(f"row {row + 1:2}, column {column + 1:2}: Wine {a[0]!r} "
                             f"{colour_text(a[1])} on {colour_text(a[2])}, POSIX {b[0]!r} "
                             f"{colour_text(b[1])} on {colour_text(b[2])}")
    return found


def open_terminal():
    """A pseudo-terminal of 25 rows and 80 columns: (master, slave)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    return master, slave


def start_on_terminal(argv, cwd, slave, env, pending_break=False):
    environment = dict(os.environ)
    for name in ("NO_COLOR", "COLUMNS", "LINES"):
        environment.pop(name, None)
    environment["TERM"] = "xterm"
    environment.update(env or {})

    def in_child():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if pending_break:
            # Blocked and raised here, the SIGINT is still pending after exec
            # and arrives as soon as the program takes it.
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
            os.kill(os.getpid(), signal.SIGINT)

    process = subprocess.Popen(argv, cwd=cwd, env=environment, stdin=slave, stdout=slave,
                               stderr=slave, start_new_session=True, preexec_fn=in_child)
    os.close(slave)
    return process


def read_some(master, timeout):
    """What the terminal got within timeout seconds; None at its end."""
    ready, _, _ = select.select([master], [], [], timeout)
    if not ready:
        return b""
    try:
        return os.read(master, 65536) or None
    except OSError:  # EIO: every program on the terminal has closed it
        return None


def run_posix(binary, root, answer, pending_break, env):
    """Runs the POSIX build on a pseudo-terminal; (exit code, Screen)."""
    screen = TerminalScreen(COLUMNS, ROWS)
    stream = pyte.ByteStream(screen)
    stream.feed(f"\x1b[{ROWS};1H{BOTTOM}\x1b[H".encode())
    master, slave = open_terminal()
    process = start_on_terminal([binary], root, slave, env, pending_break)
    deadline = time.monotonic() + RUN_TIMEOUT
    key_sent = False
    try:
        while time.monotonic() < deadline:
            data = read_some(master, 0.02)
            if data is None:
                break
            stream.feed(data)
            # The key goes in once the program waits for it: the prompt shows
            # and the terminal echoes no more.
            if (answer and not key_sent and PROMPT in "".join(screen.display)
                    and not termios.tcgetattr(master)[3] & termios.ECHO):
                if answer == "break":
                    process.send_signal(signal.SIGINT)
                else:
                    os.write(master, b"k")
                key_sent = True
        else:
            raise AssertionError("the POSIX build did not end; its terminal shows:\n"
                                 + "\n".join(screen.display))
        return process.wait(5), from_pyte(screen)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)


def windows_path(path):
    """The path as a Windows program sees it through Wine's drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_wine(harness, program, root, answer, break_by, env):
    """Runs kestrel.exe under console_cells under Wine on a pseudo-terminal;
    (exit code, Screen, events)."""
    report = os.path.join(root, "..", os.path.basename(root) + ".cells.json")
    argv = ["wine", harness, "--report", windows_path(report), "--bottom", BOTTOM,
            "--timeout", str(RUN_TIMEOUT * 1000)]
    if answer:
        argv += ["--key-on", PROMPT, "--answer", answer]
    if break_by:
        argv += ["--break-on", BANNER, "--break-by", break_by]
    argv += [windows_path(root), windows_path(program)]
    master, slave = open_terminal()
    process = start_on_terminal(argv, root, slave, env)
    shown = bytearray()  # Wine's own drawing of its console on the terminal
    deadline = time.monotonic() + RUN_TIMEOUT + 15
    try:
        # A Wine server started by this run keeps the terminal open for a few
        # seconds after it: the end of wine's own process is the end here.
        while time.monotonic() < deadline:
            ended = process.poll() is not None
            data = read_some(master, 0.05)
            if data is None or (ended and not data):
                break
            shown += data
        else:
            raise AssertionError("console_cells did not end under Wine")
        code = process.wait(5)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
    if code != 0 or not os.path.exists(report):
        raise AssertionError(f"console_cells failed with exit code {code}; the terminal got:\n"
                             + bytes(shown[-2000:]).decode("utf-8", "replace"))
    with open(report, encoding="utf-8") as f:
        cells = json.load(f)
    if cells["timed_out"]:
        raise AssertionError("kestrel.exe did not end within the time; events: "
                             + "; ".join(cells["events"]) + "\n" + from_report(cells).dump())
    return cells["exit"], from_report(cells), cells["events"]


def check_case(case, host_binary, program, harness, folder):
    """Runs one case both ways; returns (failure lines, timing text)."""
    name, lay_out, answer, break_by, exit_code, must_show, env = case
    roots = []
    for side in ("posix", "wine"):
        root = os.path.join(folder, f"{len(os.listdir(folder))}-{side}")
        os.makedirs(root)
        lay_out(root)
        roots.append(root)
    started = time.monotonic()
    posix_code, posix = run_posix(host_binary, roots[0], answer, break_by is not None, env)
    posix_seconds = time.monotonic() - started
    started = time.monotonic()
    attempts = 0
    while True:
        attempts += 1
        wine_code, wine, events = run_wine(harness, program, roots[1], answer, break_by, env)
        # The hold at the banner came too late when the sort had begun
        # before the break was taken: that run says nothing about the
        # screen, so it is made again on a fresh board.
        if not break_by or not wine.shows(LATE_BREAK) or attempts == BREAK_ATTEMPTS:
            break
        shutil.rmtree(roots[1])
        os.makedirs(roots[1])
        lay_out(roots[1])
    wine_seconds = time.monotonic() - started
    failures = []
    if posix_code != exit_code or not posix.shows(must_show) or posix.text(ROWS - 1) != \
            BOTTOM.ljust(COLUMNS):
        failures.append(f"the POSIX build itself went wrong (exit code {posix_code}, "
                        f"{exit_code} expected, {must_show!r} and the bottom row to show)")
    if wine_code != posix_code:
        failures.append(f"exit code: Wine {wine_code}, POSIX {posix_code}")
    if wine.cursor != posix.cursor:
        failures.append(f"cursor (row, column): Wine {wine.cursor}, POSIX {posix.cursor}")
    cells = differences(wine, posix)
    if cells:
        failures.append(f"{len(cells)} cells differ:")
        failures += ["  " + line for line in cells[:60]]
        if len(cells) > 60:
            failures.append(f"  ... and {len(cells) - 60} more")
    if failures:
        failures += ["Wine's console:", wine.dump(), "POSIX terminal (pyte):", posix.dump(),
                     "console_cells: " + "; ".join(events)]
    timing = f"Wine {wine_seconds:.2f} s, POSIX {posix_seconds:.2f} s"
    if break_by:
        timing += f"; {attempts} run{'s' if attempts > 1 else ''}; " + "; ".join(
            e for e in events if e.startswith(("break", "the screen")))
    elif answer == "break":
        timing += "; " + "; ".join(e for e in events if e.startswith("break"))
    return failures, timing


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    if pyte is None:
        print(PYTE_MISSING, file=sys.stderr)
        return 2
    host_binary = os.path.abspath(sys.argv[1])
    program = os.path.abspath(sys.argv[2])
    harness = os.path.abspath(sys.argv[3] if len(sys.argv) == 4 else
                              os.path.join(os.path.dirname(program), "console_cells.exe"))
    folder = tempfile.mkdtemp(prefix="kestrel-wine-console-")
    failed = 0
    started = time.monotonic()
    try:
        for case in CASES:
            try:
                failures, timing = check_case(case, host_binary, program, harness, folder)
            except AssertionError as error:
                failures, timing = [str(error)], "not run to the end"
            print(f"{'FAIL' if failures else 'ok  '} {case.name} ({timing})")
            for line in failures:
                print("    " + line.replace("\n", "\n    "))
            failed += bool(failures)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{len(CASES) - failed} of {len(CASES)} cases give the POSIX build's screen on "
          f"Wine's console ({time.monotonic() - started:.1f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
