#!/usr/bin/python3
"""Renders a terminal screen to a PNG, for the pictures in docs/.

Two uses:

  render_screen.py console OUT.png [--rows 25 --cols 80] [--expect TEXT]... -- PROGRAM
      runs PROGRAM on a pseudo-terminal of that size with TERM=xterm, feeds
      every byte it writes into a terminal emulator (python3-pyte) and draws
      the final screen, colours and cursor included. Fails unless PROGRAM
      exits with 0 and the screen shows every --expect text.

  render_screen.py ansi OUT.png FILE.ANS [--cols 80]
      draws a bulletin of CP437 bytes and ANSI colour sequences as a caller's
      80-column terminal shows it.

Cells are drawn with DejaVu Sans Mono (fonts-dejavu-core) in the 16 colours
of the PC text palette, with python3-pil.
"""

import argparse
import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time

import pyte
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 16
MARGIN = 8

# The PC text palette, in ANSI order (SGR 30-37 and 90-97).
PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
DEFAULT_FG = 7
DEFAULT_BG = 0


class PcScreen(pyte.Screen):
    """A pyte screen that keeps the bright colours (SGR 90-97, 100-107) apart.

    pyte 0.8 gives 90-97 the same colour names as 30-37 and sets bold instead,
    which a later 30-37 does not clear; here bright colours get names of
    their own ("bright" + name) and bold plays no part in the colour.
    """

    def select_graphic_rendition(self, *attrs):
        if any(a in (38, 48) for a in attrs):
            return super().select_graphic_rendition(*attrs)
        if not attrs:
            attrs = (0,)
        for attr in attrs:
            if 90 <= attr <= 97:
                self.cursor.attrs = self.cursor.attrs._replace(
                    fg="bright" + ANSI_NAMES[attr - 90])
            elif 100 <= attr <= 107:
                self.cursor.attrs = self.cursor.attrs._replace(
                    bg="bright" + ANSI_NAMES[attr - 100])
            else:
                super().select_graphic_rendition(attr)


def colour(name, default):
    """The RGB of a pyte colour name, 'default' or a six-digit hex string."""
    if name == "default":
        return PALETTE[default]
    bright = name.startswith("bright")
    base = name[len("bright"):] if bright else name
    if base in ANSI_NAMES:
        return PALETTE[ANSI_NAMES.index(base) + (8 if bright else 0)]
    if len(name) == 6:
        return tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))
    raise ValueError("unknown colour " + name)


def draw(screen, out_path, rows=None, show_cursor=True):
    """Draws the first rows of screen (all when None) to a PNG at out_path."""
    rows = screen.lines if rows is None else rows
    font = ImageFont.truetype(FONT, FONT_SIZE)
    ascent, descent = font.getmetrics()
    cell_w = round(font.getlength("M"))
    cell_h = ascent + descent
    image = Image.new("RGB", (2 * MARGIN + screen.columns * cell_w,
                              2 * MARGIN + rows * cell_h), PALETTE[DEFAULT_BG])
    pen = ImageDraw.Draw(image)
    for y in range(rows):
        line = screen.buffer[y]
        for x in range(screen.columns):
            cell = line[x]
            fg = colour(cell.fg, DEFAULT_FG)
            bg = colour(cell.bg, DEFAULT_BG)
            if cell.reverse:
                fg, bg = bg, fg
            left, top = MARGIN + x * cell_w, MARGIN + y * cell_h
            pen.rectangle([left, top, left + cell_w - 1, top + cell_h - 1], fill=bg)
            if cell.data not in ("", " "):
                pen.text((left, top), cell.data, font=font, fill=fg)
    cursor = screen.cursor
    if show_cursor and not cursor.hidden and cursor.y < rows:
        left, top = MARGIN + cursor.x * cell_w, MARGIN + cursor.y * cell_h
        pen.rectangle([left, top + cell_h - 3, left + cell_w - 1, top + cell_h - 1],
                      fill=PALETTE[DEFAULT_FG])
    image.save(out_path, optimize=True)


def run_on_terminal(argv, rows, cols, timeout):
    """Runs argv on a pseudo-terminal of rows x cols; returns (status, bytes)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    env = dict(os.environ, TERM="xterm", COLUMNS=str(cols), LINES=str(rows))
    env.pop("NO_COLOR", None)
    child = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                             start_new_session=True, close_fds=True)
    os.close(slave)
    output = bytearray()
    deadline = time.monotonic() + timeout
    poked = False
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            if poked:
                child.kill()
                break
            # A run that stopped to wait for a key gets one, then fails below.
            os.write(master, b"\r")
            poked = True
            deadline = time.monotonic() + 5
            continue
        ready, _, _ = select.select([master], [], [], min(left, 0.5))
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every writer of the terminal has closed it
                break
            if not data:
                break
            output += data
    os.close(master)
    status = child.wait()
    if poked:
        print("render_screen: the program waited for a key", file=sys.stderr)
        status = status or 1
    return status, bytes(output)


def console(args):
    status, output = run_on_terminal(args.program, args.rows, args.cols, args.timeout)
    if args.raw:
        with open(args.raw, "wb") as f:
            f.write(output)
    screen = PcScreen(args.cols, args.rows)
    pyte.ByteStream(screen).feed(output)
    text = "\n".join(line.rstrip() for line in screen.display).rstrip("\n")
    if status != 0:
        print(f"render_screen: {args.program[0]} exited with {status}; screen:\n{text}",
              file=sys.stderr)
        return 1
    missing = [t for t in args.expect if t not in text]
    if missing:
        print(f"render_screen: the screen lacks {missing!r}; screen:\n{text}", file=sys.stderr)
        return 1
    draw(screen, args.out)
    return 0


def ansi(args):
    with open(args.file, "rb") as f:
        data = f.read()
    # CP437 keeps bytes below 128 as they are, so ESC, CR and LF stay controls.
    text = data.decode("cp437")
    rows = text.count("\n") + 1
    screen = PcScreen(args.cols, rows)
    pyte.Stream(screen).feed(text)
    used = rows
    while used > 0 and not screen.display[used - 1].strip():
        used -= 1
    if used == 0:
        print(f"render_screen: {args.file} shows nothing", file=sys.stderr)
        return 1
    draw(screen, args.out, rows=used, show_cursor=False)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    c = sub.add_parser("console", help="run a program on a terminal and draw its screen")
    c.add_argument("out")
    c.add_argument("--rows", type=int, default=25)
    c.add_argument("--cols", type=int, default=80)
    c.add_argument("--timeout", type=float, default=60)
    c.add_argument("--expect", action="append", default=[])
    c.add_argument("--raw", help="also keep the bytes the program wrote here")
    c.add_argument("program", nargs="+")
    a = sub.add_parser("ansi", help="draw a CP437 ANSI file")
    a.add_argument("out")
    a.add_argument("file")
    a.add_argument("--cols", type=int, default=80)
    args = parser.parse_args()
    return console(args) if args.mode == "console" else ansi(args)


if __name__ == "__main__":
    sys.exit(main())
