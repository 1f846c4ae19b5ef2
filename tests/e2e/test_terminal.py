"""Kestrel on a real pseudo-terminal: the break key, the termination
signals, the key waits and the screen as an 80x25 (or larger) terminal
shows it, read back through pyte.

The program never waits for its terminal, so a test that chooses the moment
of a key or a signal stops the program (SIGSTOP) once its banner shows on the
largest board (32,767 records), types or sends, and lets it go on: the break
or the signal is taken at the run's next look, wherever its work is. The
break at a chosen pass of the sort is the ranking's own unit test."""
import fractions
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import big_board
from board_model import configuration, ext, round_significand
from harness import COMMAND, EMULATOR, BoardTest, posix_only, without_lock
from pty_screen import PYTE_MISSING, PtyRun, pyte

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"
PROMPT = "Hit any key to return to system"
SHADE = "\u2591"
OLD_PLAIN = b"@MOREOFF@\r\nlast night's plain bulletin\r\n"
OLD_COLOUR = b"@MOREOFF@\r\n\x1b[31mlast night's colour bulletin\r\n"
# How long a terminated run may take to end.
PROMPT_END = 2.0


def single_text(value):
    """A single-precision value (exact, as a Fraction) as the console writes
    it: sign position, 7 significant digits, plain or E form."""
    if value == 0:
        return " 0"
    sign = "-" if value < 0 else " "
    value = abs(value)
    shift = 0  # value * 10**shift has 8 digits before the point
    while value * fractions.Fraction(10) ** shift >= 10 ** 8:
        shift -= 1
    while value * fractions.Fraction(10) ** shift < 10 ** 7:
        shift += 1
    eight = int(value * fractions.Fraction(10) ** shift)
    digits = eight // 10 + (1 if eight % 10 >= 5 else 0)
    exponent = 1 - shift
    if digits == 10 ** 7:
        digits, exponent = 10 ** 6, exponent + 1
    text = str(digits).rstrip("0")
    exponent += 7 - len(text)
    n = len(text)
    if exponent >= -7 and n + exponent <= 7:
        if n + exponent <= 0:
            return sign + "." + "0" * -(n + exponent) + text
        if n + exponent < n:
            return sign + text[:n + exponent] + "." + text[n + exponent:]
        return sign + text + "0" * exponent
    power = n + exponent - 1
    mantissa = text[0] + ("." + text[1:] if n > 1 else "")
    return sign + mantissa + "E" + ("-" if power < 0 else "+") + f"{abs(power):02d}"


def percent_text(current, total):
    """The progress line's percentage, with its sign position."""
    quotient = ext(fractions.Fraction(current, total))
    return single_text(round_significand(ext(quotient * 100), 24))


def progress_cells(label, current, text_total, bar_total):
    """(character, foreground) of columns 1 on of a progress line just drawn;
    None where the draw writes nothing."""
    cells = []
    for text, colour in ((label, "blue"), (f" {current} ", "cyan"), ("out of", "blue"),
                         (f" {text_total} ", "cyan")):
        cells += [(c, colour) for c in text]
    cells = cells[:29] + [None] * (29 - len(cells))
    bar = 20 * current // bar_total
    cells += [(SHADE, "blue")] * bar + [(SHADE, "white")] * (20 - bar)
    cells += [(c, "white") for c in " " + percent_text(current, text_total) + "%"]
    return cells


def report(line):
    print(f"\n  [{line}]", file=sys.stderr, end="")


@posix_only
class TerminalTest(BoardTest):
    def start(self, **options):
        run = PtyRun(self.board.root, **options)
        self.addCleanup(run.close)
        return run

    def need_screen(self):
        if pyte is None:
            self.skipTest(PYTE_MISSING)

    def stty_file(self):
        folder = tempfile.mkdtemp(prefix="kestrel-stty-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return os.path.join(folder, "stty")

    def big_board_with_old_bulletins(self):
        big_board.lay_out(self.board.root)
        self.board.write("TOPTEN.BBS", OLD_PLAIN)
        self.board.write("TOPTEN.ANS", OLD_COLOUR)
        return self.board.snapshot()

    def assertTerminalRestored(self, stty_file):
        """The terminal's mode after the run is the one it had before."""
        with open(stty_file + ".before") as f:
            before = f.read()
        with open(stty_file) as f:
            after = f.read()
        flags = set(after.split())
        self.assertTrue({"icanon", "echo", "isig"} <= flags, after)
        self.assertEqual(after, before)

    def assertProgressLine(self, screen, row, label, current, text_total, bar_total):
        for column, wanted in enumerate(progress_cells(label, current, text_total, bar_total), 1):
            if wanted is None:
                continue
            cell = screen.cell(row, column)
            self.assertEqual((cell.data, cell.fg, cell.bg), wanted + ("black",),
                             f"row {row}, column {column}:\n{screen.dump()}")

    def start_held(self, **options):
        """A run on the largest board with the old pair in place, held
        (SIGSTOP) once its banner shows and before it has written anything
        beside the pair. A run that got that far first (a loaded machine
        can be slow to stop it) is ended and started again on a fresh
        board. Returns the run and the board's snapshot from before it."""
        for attempt in range(5):
            if attempt:
                self.new_board()
            before = self.big_board_with_old_bulletins()
            run = self.start(**options)
            run.hold_after_banner()
            if self.board.snapshot() == before:
                return run, before
            run.close()
        self.fail("every run had reached its bulletins before it could be held")

    def assertBreakShown(self, screen):
        """The break message and the prompt on the two rows after what the
        run had drawn, and each progress line drawn so far in a state of
        its own; returns the prompt's row."""
        rows = [row for row in range(2, screen.lines) if screen.text(row) == PROMPT]
        self.assertEqual(len(rows), 1, screen.dump())
        prompt = rows[0]
        self.assertEqual(screen.text(prompt - 1), "*Break*", screen.dump())
        lines = ((5, r"Sorting Record (\d+) out of ", big_board.CALLERS),
                 (6, r"Writing (\d+) out of ", min(big_board.CALLERS, 10)))
        for row, pattern, bar_total in lines:
            match = re.match(pattern, screen.text(row)) if row < prompt - 1 else None
            if match:
                label = pattern.split(" (")[0]
                self.assertProgressLine(screen, row, label, int(match.group(1)),
                                        big_board.CALLERS, bar_total)
        return prompt

class BreakKeyTest(TerminalTest):
    def test_break_during_the_run_waits_for_a_fresh_key(self):
        self.need_screen()
        stty = self.stty_file()
        run, before = self.start_held(stty_file=stty)
        run.send(b"\x03")
        run.expect_echo(b"^C")
        run.send(b"q")  # typed ahead of the prompt: must be thrown away
        run.expect_echo(b"q")
        run.resume()
        run.read_until(lambda r: PROMPT in "\n".join(r.screen.display), 20, "key prompt")
        screen = run.screen
        prompt = self.assertBreakShown(screen)
        run.pump(1.0)
        self.assertTrue(run.alive(), "a key typed before the prompt ended the wait")
        run.send(b"k")
        self.assertEqual(run.wait(5), 0)
        self.assertEqual((screen.cursor.y + 1, screen.cursor.x + 1), (prompt + 1, 1))
        self.assertUnchangedExcept(before)
        self.assertTerminalRestored(stty)
        report(f"break shown on row {prompt - 1}; old pair kept")

    def test_break_with_input_not_a_terminal_needs_no_key(self):
        self.need_screen()
        run, before = self.start_held(stdin="null")
        os.kill(run.pid, signal.SIGINT)
        run.resume()
        # The end of input is the key: the run ends after the pause.
        self.assertEqual(run.wait(5), 0, run.shown())
        self.assertBreakShown(run.screen)
        self.assertUnchangedExcept(before)

    def test_termination_signal_at_the_key_prompt(self):
        self.need_screen()
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.new_board()
                stty = self.stty_file()
                run, before = self.start_held(stty_file=stty)
                run.send(b"\x03")
                run.expect_echo(b"^C")
                run.resume()
                run.read_until(lambda r: PROMPT in "\n".join(r.screen.display), 20,
                               "key prompt")
                run.pump(0.7)  # past the pause: in the key wait, in raw mode
                os.kill(run.program_pid(), number)
                self.assertEqual(run.wait(PROMPT_END), 128 + number)
                self.assertUnchangedExcept(before)
                self.assertTerminalRestored(stty)


class TerminationTest(TerminalTest):
    def test_termination_signals_end_a_run_on_a_terminal(self):
        cases = [(number, reading) for number in (signal.SIGTERM, signal.SIGHUP)
                 for reading in (True, False)]
        for number, reading in cases:
            with self.subTest(signal=number.name, terminal_read=reading):
                self.new_board()
                run, before = self.start_held(screen=False)
                os.kill(run.pid, number)
                sent = time.monotonic()
                run.resume()
                if reading:
                    self.assertEqual(run.wait(PROMPT_END), 128 + number, run.shown())
                    self.assertLess(run.ended - sent, PROMPT_END)
                else:  # nobody reads the terminal: the end must not wait for it
                    run.process.wait(PROMPT_END)
                    self.assertEqual(run.process.returncode, 128 + number)
                    self.assertLess(time.monotonic() - sent, PROMPT_END)
                self.assertUnchangedExcept(before)

    def test_terminal_hang_up_ends_the_run(self):
        run, before = self.start_held(screen=False)
        # Closing the terminal hangs it up: the kernel sends SIGHUP (and
        # SIGCONT) and later output fails.
        os.close(run.master)
        run.master = os.open(os.devnull, os.O_RDONLY)
        run.eof = True
        run.resume()
        try:
            run.process.wait(PROMPT_END)
        except subprocess.TimeoutExpired:
            self.fail("the run went on after its terminal hung up")
        self.assertEqual(run.process.returncode, 128 + signal.SIGHUP)
        self.assertUnchangedExcept(before)

    # A terminal that has stopped output (Ctrl+S) must not hold up the end
    # of a terminated run: the end stops waiting for it soon.
    def test_termination_while_the_terminal_has_stopped_output(self):
        run, before = self.start_held(screen=False)
        run.send(b"\x13")  # Ctrl+S: the terminal takes no more output
        os.kill(run.pid, signal.SIGTERM)
        run.resume()
        deadline = time.monotonic() + PROMPT_END
        while run.alive() and time.monotonic() < deadline:
            run.read(0.05)
        self.assertFalse(run.alive(), "a terminated run is still waiting for its terminal")
        self.assertEqual(run.process.returncode, 128 + signal.SIGTERM)
        self.assertUnchangedExcept(before)

    # A SIGTERM arriving in the last moments of a run that has completed
    # must not kill the process: its status would say "ended by SIGTERM"
    # (143 to a shell), which promises that no bulletin changed, although the
    # new pair is in place. strace holds the moment open: the call that puts
    # back the default action of SIGTERM as the program ends.
    def test_signal_after_the_run_completed(self):
        if shutil.which("strace") is None or EMULATOR:
            self.skipTest("needs strace (and a native binary) to hold the end of the run open")
        expected = big_board.expected_bulletins()
        big_board.lay_out(self.board.root)
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        # Leak checking traces the process itself, which strace already does.
        environment["ASAN_OPTIONS"] = "detect_leaks=0"
        trace = os.path.join(tempfile.mkdtemp(prefix="kestrel-strace-"), "trace")
        self.addCleanup(shutil.rmtree, os.path.dirname(trace), ignore_errors=True)
        traced = subprocess.run(["strace", "-qq", "-e", "trace=rt_sigaction", "-o", trace]
                                + COMMAND, cwd=self.board.root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=environment, timeout=60)
        with open(trace) as f:
            calls = f.read().splitlines()
        # The call that puts back the default action of SIGTERM, by its
        # place among the program's rt_sigaction calls.
        restoring = [i for i, call in enumerate(calls, 1)
                     if call.startswith("rt_sigaction(SIGTERM, {sa_handler=SIG_DFL")]
        if traced.returncode != 0 or not restoring:
            self.skipTest("strace cannot trace the program here")
        for name in ("TOPTEN.BBS", "TOPTEN.ANS"):
            os.remove(self.board.path(name))
        self.board.write("TOPTEN.BBS", OLD_PLAIN)
        self.board.write("TOPTEN.ANS", OLD_COLOUR)
        held = subprocess.Popen(
            ["strace", "-qq", "-o", os.devnull, "-e", "trace=rt_sigaction", "-e",
             f"inject=rt_sigaction:delay_exit=1500000:when={restoring[-1]}"] + COMMAND,
            cwd=self.board.root, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=environment)
        self.addCleanup(lambda: held.poll() is None and held.kill())
        deadline = time.monotonic() + 30
        while (self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")) != expected:
            self.assertLess(time.monotonic(), deadline, "the run never completed")
            time.sleep(0.01)
        time.sleep(0.3)  # the run is now inside the held call
        with open(f"/proc/{held.pid}/task/{held.pid}/children") as f:
            program = int(f.read().split()[0])
        os.kill(program, signal.SIGTERM)
        held.communicate(timeout=30)
        # strace ends as its program did. The bulletins changed, so the
        # status must not say the run was ended by the signal.
        self.assertNotIn(held.returncode, (-signal.SIGTERM, 128 + signal.SIGTERM))

    def test_termination_signals_with_output_a_pipe(self):
        # Signals at seeded random moments of whole runs: each run either
        # ends by the signal with the old pair untouched, or had finished
        # and holds the new pair; never anything in between.
        expected = big_board.expected_bulletins()
        seed = 1957
        rng = random.Random(seed)
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)

        def one_run(delay, number):
            for name in os.listdir(self.board.root):
                if name not in ("KESTREL.CFG", "bbs"):
                    os.remove(self.board.path(name))
            self.board.write("TOPTEN.BBS", OLD_PLAIN)
            self.board.write("TOPTEN.ANS", OLD_COLOUR)
            started = time.monotonic()
            process = subprocess.Popen(COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=environment)
            if number:
                time.sleep(delay)
                process.send_signal(number)
                sent = time.monotonic()
            try:
                out, _ = process.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                self.fail("the run hung")
            if number:
                self.assertLess(time.monotonic() - sent, PROMPT_END)
            return process.returncode, out, time.monotonic() - started

        big_board.lay_out(self.board.root)
        code, out, length = one_run(0, 0)
        self.assertEqual(code, 0)
        tally = {"ended by the signal": 0, "killed before its handlers": 0, "complete": 0,
                 "killed after completing": 0}
        for number in (signal.SIGTERM, signal.SIGHUP) * 10:
            delay = rng.uniform(0, 1.5 * length)
            with self.subTest(signal=number.name, delay=round(delay, 4)):
                code, out, _ = one_run(delay, number)
                pair = (self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS"))
                self.assertEqual(without_lock(os.listdir(self.board.root), self.board.root),
                                 ["KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"])
                if code == 0:
                    tally["complete"] += 1
                    self.assertEqual(pair, expected)
                    continue
                if code == -number and pair == expected and out.decode().count("\n") == 6:
                    # The fault that test_signal_after_the_run_completed
                    # shows step by step: the run had finished.
                    tally["killed after completing"] += 1
                    continue
                if code == -number:
                    tally["killed before its handlers"] += 1
                else:
                    self.assertEqual(code, 128 + number)
                    tally["ended by the signal"] += 1
                    self.assertTrue(out.decode().startswith(BANNER + "\n"), out)
                    self.assertNotIn(b"\x1b", out)
                self.assertEqual(pair, (OLD_PLAIN, OLD_COLOUR))
        self.assertGreater(tally["ended by the signal"], 0, tally)
        report(f"seed {seed}, run {length:.3f} s: {tally}; bulletins lost or mixed: 0")


class ErrorStopTest(TerminalTest):
    SHORT_CONFIGURATION = b"Sysop\r\nonly two lines\r\n"

    def test_error_stop_on_a_terminal_waits_for_a_fresh_key(self):
        self.need_screen()
        self.board.write("KESTREL.CFG", self.SHORT_CONFIGURATION)
        before = self.board.snapshot()
        stty = self.stty_file()
        run = self.start(stty_file=stty, typed_ahead=b"q")
        run.read_until(lambda r: r.screen.text(4) == PROMPT, 20, "key prompt")
        self.assertEqual([run.screen.text(r) for r in (1, 2, 3)],
                         [BANNER, "Input past end of file while reading KESTREL.CFG", ""])
        run.pump(1.0)
        self.assertTrue(run.alive(), "the error stop did not wait, or took a key typed ahead")
        run.send(b"k")
        self.assertEqual(run.wait(5), 255)
        self.assertEqual((run.screen.cursor.y + 1, run.screen.cursor.x + 1), (5, 1))
        self.assertUnchangedExcept(before)
        self.assertTerminalRestored(stty)

    def test_error_stop_on_a_dumb_terminal_shows_its_prompt_before_the_wait(self):
        # With TERM=dumb the screen is plain text: before the key wait it is
        # written as it stands, and after the key nothing of it again.
        self.need_screen()
        self.board.write("KESTREL.CFG", self.SHORT_CONFIGURATION)
        before = self.board.snapshot()
        stty = self.stty_file()
        run = self.start(env={"TERM": "dumb"}, stty_file=stty)
        run.read_until(lambda r: r.screen.text(4) == PROMPT, 20, "key prompt")
        self.assertEqual([run.screen.text(r) for r in (1, 2, 3)],
                         [BANNER, "Input past end of file while reading KESTREL.CFG", ""])
        run.pump(1.0)
        self.assertTrue(run.alive(), "the error stop did not wait for a key")
        shown = bytes(run.raw)
        run.send(b"k")
        self.assertEqual(run.wait(5), 255)
        self.assertEqual(bytes(run.raw), shown, "more was written after the key")
        self.assertEqual(shown, (BANNER + "\r\nInput past end of file while reading KESTREL.CFG"
                                 "\r\n\r\n" + PROMPT + "\r\n").encode())
        self.assertEqual((run.screen.cursor.y + 1, run.screen.cursor.x + 1), (5, 1))
        self.assertUnchangedExcept(before)
        self.assertTerminalRestored(stty)

    def test_error_stop_with_output_redirected_does_not_wait(self):
        self.board.write("KESTREL.CFG", self.SHORT_CONFIGURATION)
        run = self.start(stdout="pipe", screen=False)
        self.assertEqual(run.wait(5), 255, "the error stop waited although output is redirected")
        self.assertEqual(run.piped.decode(),
                         BANNER + "\nInput past end of file while reading KESTREL.CFG\n")


class ScreenTest(TerminalTest):
    def setUp(self):
        super().setUp()
        self.need_screen()

    @staticmethod
    def filled(rows, columns):
        """A terminal full of text, its bottom row reading BOTTOM."""
        junk = b"".join(b"\x1b[%d;1H" % row + b"#" * columns for row in range(1, rows))
        return junk + b"\x1b[%d;1HBOTTOM" % rows

    def assertBlankRow(self, screen, row):
        self.assertEqual(screen.text(row), "", f"row {row}:\n{screen.dump()}")

    def assertBannerColours(self, screen, row, text):
        """text on row, light green on blue in its own cells only."""
        self.assertEqual(screen.text(row), text)
        for column in range(1, screen.columns + 1):
            cell = screen.cell(row, column)
            if column <= len(text):
                self.assertEqual((cell.fg, cell.bg), ("brightgreen", "blue"), f"column {column}")
            else:
                self.assertIn(cell.bg, ("black", "default"), f"column {column}")

    def test_screen_after_a_complete_run(self):
        for rows, columns in ((25, 80), (40, 120)):
            with self.subTest(size=f"{columns}x{rows}"):
                self.board.lay_out_golden(25)
                run = self.start(rows=rows, columns=columns, before=self.filled(rows, columns))
                self.assertEqual(run.wait(10), 0)
                screen = run.screen
                self.assertBannerColours(screen, 1, BANNER)
                for row in (2, 3, 4, *range(7, rows)):
                    self.assertBlankRow(screen, row)
                self.assertEqual(screen.text(rows), "BOTTOM")
                self.assertEqual(screen.text(5), "Sorting Record 25 out of 25".ljust(29)
                                 + SHADE * 20 + "  100%")
                self.assertEqual(screen.text(6), "Writing 10 out of 25".ljust(29) + SHADE * 20
                                 + "  40%")
                self.assertProgressLine(screen, 5, "Sorting Record", 25, 25, 25)
                self.assertProgressLine(screen, 6, "Writing", 10, 25, 10)
                self.assertEqual((screen.cursor.y + 1, screen.cursor.x + 1), (7, 1))
                self.assertEqual((screen.bells, screen.display_erasures), (0, 0))

    def test_fatal_stop_message_in_the_banner_colours(self):
        self.board.write("KESTREL.CFG", configuration(b"Sysop", b"", b"bbs", b"TOPTEN",
                                                      [b"1", b"1", b"1"]))
        before = self.board.snapshot()
        run = self.start(before=self.filled(25, 80))
        self.assertEqual(run.wait(5), 1, "a fatal stop must end without waiting for a key")
        self.assertBannerColours(run.screen, 1, BANNER)
        self.assertBannerColours(run.screen, 2, "bbs\\MWORK\\USERS.DAT not found!")
        self.assertEqual((run.screen.cursor.y + 1, run.screen.cursor.x + 1), (3, 1))
        self.assertEqual(run.screen.text(25), "BOTTOM")
        self.assertUnchangedExcept(before)

    def test_control_bytes_in_a_bulletin_name_are_shown_not_obeyed(self):
        # ESC [2J would clear the screen, BEL ring, BS, TAB and LF move the
        # cursor, SO switch the character set, DEL rub out.
        name = b"\x1b[2J\x07\x08\t\n\x0e\x7f.X"
        glyphs = "\u2190[2J\u2022\u25d8\u25cb\u25d9\u266b\u2302.X"
        self.board.write("KESTREL.CFG", configuration(b"Sysop", b"", b"bbs", name,
                                                      [b"1", b"1", b"1"]))
        before_screen = self.filled(25, 80)
        run = self.start(before=before_screen)
        self.assertEqual(run.wait(5), 1)
        screen = run.screen
        self.assertEqual(screen.text(2), glyphs + " is an invalid format!")
        self.assertEqual(screen.text(25), "BOTTOM")
        self.assertEqual((screen.bells, screen.display_erasures), (0, 0))
        output = bytes(run.raw[len(before_screen):])
        for raw in (b"\x1b[2J", b"\x07", b"\x08", b"\t", b"\x0e", b"\x7f"):
            self.assertNotIn(raw, output)
        controls = sum(1 for byte in name if byte < 32 or byte == 127)
        report(f"bulletin name with {controls} control bytes shown as glyphs, none obeyed")

    def test_no_color_sends_no_colour(self):
        self.board.lay_out_golden(25)
        run = self.start(env={"NO_COLOR": "1"})
        self.assertEqual(run.wait(10), 0)
        colour_sequences = [m for m in re.findall(rb"\x1b\[([0-9;]*)m", bytes(run.raw))
                            if set(m.split(b";")) - {b"", b"0"}]
        self.assertEqual(colour_sequences, [])
        screen = run.screen
        self.assertEqual([screen.text(r) for r in (1, 5, 6)], [
            BANNER,
            "Sorting Record 25 out of 25".ljust(29) + SHADE * 20 + "  100%",
            "Writing 10 out of 25".ljust(29) + SHADE * 20 + "  40%"])
        self.assertEqual((screen.cursor.y + 1, screen.cursor.x + 1), (7, 1))


if __name__ == "__main__":
    unittest.main()
