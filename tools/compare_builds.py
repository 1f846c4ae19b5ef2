#!/usr/bin/python3
"""Runs two builds of Kestrel on the same seeded boards and tells every
difference in what the operator gets: the exit code, the bulletins and the
other files a run leaves, the log a piped run writes, and the final screen of
an 80x25 pseudo-terminal (every cell's character and colours, the cursor and
the bells), replayed with pyte.

Each board is run with standard output a pipe and on the terminal, then
stopped at chosen polls: the run is held at its nth look for a stop (the
function kestrel::PollForStop, under gdb) and sent SIGINT, SIGTERM or SIGHUP
there, so the break or the signal is taken at exactly that pass in both
builds. The number of looks a whole run takes must also be the same.

The boards: the extended-precision board, BOARDS seeded random boards
(tests/e2e/random_boards.py), one wider board of 100 to 600 callers per ten of
them, and the largest board (32,767 records), the last without stops unless
--large-board-stops asks for some (each costs tens of seconds under gdb).

Standard input is /dev/null throughout, so a stop's key wait ends on the end
of input and no typed key can show on the screen.

Usage: compare_builds.py [options] OLD-KESTREL NEW-KESTREL BOARDS [EMULATOR]
  EMULATOR runs the new build, e.g. "qemu-arm -cpu arm1176"
  (stops then go through qemu's gdb stub and gdb-multiarch);
  --old-emulator=COMMAND runs the old build likewise.
Prints each difference and their number; exits 1 when there is any, 2 when
the comparison could not be made."""
import argparse
import concurrent.futures
import errno
import fcntl
import os
import random
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import big_board  # noqa: E402
import random_boards  # noqa: E402
from board_model import configuration, record  # noqa: E402
import pty_screen  # noqa: E402
from pty_screen import PYTE_MISSING, pyte  # noqa: E402

ROWS, COLUMNS = 25, 80
# The function a run calls each time it looks for a break or a signal.
POLL_FUNCTION = "kestrel::PollForStop"
RUN_TIMEOUT = 300
# A temporary file's random part: the same file in both builds whatever it is.
TEMPORARY_SUFFIX = re.compile(rb"(kestrel-(?:new|old))-[A-Za-z0-9_]+")


class Failure(Exception):
    """The comparison could not be made (not a difference between the builds)."""


class Build:
    """A kestrel program and the emulator words it runs under (none: native)."""

    def __init__(self, binary, emulator):
        self.binary = os.path.abspath(binary)
        self.emulator = emulator
        if not os.access(self.binary, os.X_OK):
            raise Failure(f"{binary} is not an executable program")

    def command(self):
        return self.emulator + [self.binary]

    def gdb(self):
        """The debugger for this build's stops."""
        if self.emulator and shutil.which("gdb-multiarch"):
            return "gdb-multiarch"
        return "gdb"


def environment():
    """What every run gets: an xterm, no colour or size override."""
    env = dict(os.environ)
    for name in ("NO_COLOR", "COLUMNS", "LINES"):
        env.pop(name, None)
    env["TERM"] = "xterm"
    env["SHELL"] = "/bin/sh"  # gdb starts the program through it
    return env


def wide_board(seed):
    """A random board of 100 to 600 callers, made like random_boards.board."""
    rng = random.Random(seed)
    weights = [rng.choice(random_boards.WEIGHTS) for _ in range(3)]
    users = []
    for i in range(rng.randrange(100, 600)):
        if rng.random() < 0.02:
            users.append((random_boards.OPERATOR, 1, 2, 3))
            continue
        name = rng.choice(random_boards.NAMES) + b" " + str(i).encode()
        limit = 70_000_000 if rng.random() < 0.2 else 50_000
        up, down, msgs = (rng.randrange(-1000, limit) for _ in range(3))
        if users and rng.random() < 0.2:
            up, down, msgs = users[-1][1:]
        users.append((name, up, down, msgs))
    cfg = configuration(random_boards.OPERATOR, b"wide board", b"bbs", b"TOPTEN", weights)
    return cfg, b"".join(record(*u) for u in users)


def largest_board():
    cfg = configuration(big_board.OPERATOR, b"the largest board", b"bbs", b"TOPTEN",
                        big_board.WEIGHTS)
    return cfg, big_board.user_file()


def lay_out(cfg, users):
    root = tempfile.mkdtemp(prefix="kestrel-compare-")
    os.makedirs(os.path.join(root, "bbs", "MWORK"))
    with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
        f.write(cfg)
    with open(os.path.join(root, "bbs", "MWORK", "USERS.DAT"), "wb") as f:
        f.write(users)
    return root


def snapshot(root):
    """Every file below root (its path, the random part of a temporary's name
    left out) with its mode and bytes."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            full = os.path.join(folder, name)
            relative = TEMPORARY_SUFFIX.sub(rb"\1-*", os.fsencode(os.path.relpath(full, root)))
            with open(full, "rb") as f:
                files[relative] = (oct(os.lstat(full).st_mode), f.read())
    return files


def final_screen(raw):
    """What an 80x25 terminal shows after raw: every cell, the cursor, the bells."""
    screen = pty_screen.TerminalScreen(COLUMNS, ROWS)
    pyte.ByteStream(screen).feed(raw)
    cells = [tuple(tuple(screen.buffer[y][x]) for x in range(COLUMNS)) for y in range(ROWS)]
    return {"cells": cells, "text": list(screen.display),
            "cursor": (screen.cursor.y + 1, screen.cursor.x + 1, screen.cursor.hidden),
            "bells": screen.bells}


def take_controlling_terminal():
    """In the child: the terminal on standard output becomes the new session's
    controlling terminal, as an operator's terminal is."""
    fcntl.ioctl(1, termios.TIOCSCTTY, 0)


def open_terminal():
    """A new 80x25 pseudo-terminal: (master, slave, slave's path)."""
    master, slave = os.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[3] |= termios.NOFLSH  # a break must not throw away output on its way
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    return master, slave, os.ttyname(slave)


def read_terminal(master, processes, deadline):
    """Everything the terminal gets until every program on it has closed it
    and the processes have ended."""
    raw = bytearray()
    while True:
        if time.monotonic() > deadline:
            raise Failure("a run on the terminal did not end within "
                          f"{RUN_TIMEOUT} s; it showed:\n" + "\n".join(final_screen(bytes(raw))["text"]))
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
                data = b""
            if data:
                raw += data
                continue
            if all(p.poll() is not None for p in processes):
                return bytes(raw)
            time.sleep(0.01)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    """Whether some process listens on TCP port (Linux /proc)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


def gdb_script(build, poll, sent, mode, terminal, out_dir, port):
    """gdb's commands: hold the run at look `poll` and send `sent` there, or
    (sent None) count the looks of the whole run."""
    commands = ["set pagination off", "set confirm off"]
    if port is None:
        commands += ["unset environment LINES", "unset environment COLUMNS"]
        if mode == "pty":
            commands.append(f"tty {terminal}")
    else:
        commands += [f"file {build.binary}", f"target remote 127.0.0.1:{port}"]
    commands.append(f"break {POLL_FUNCTION}")
    commands.append(f"ignore 1 {poll - 1 if sent else 10**9}")
    if port is None:
        redirect = "< /dev/null"
        if mode == "piped":
            redirect += (f" > {shlex.quote(os.path.join(out_dir, 'stdout'))}"
                         f" 2> {shlex.quote(os.path.join(out_dir, 'stderr'))}")
        commands.append(f"run {redirect}")
    else:
        commands.append("continue")
    if sent:
        commands += ["delete 1", f"signal {signal.Signals(sent).name}"]
    else:
        commands.append("info breakpoints")
    commands += ["print $_exitcode", "print $_exitsignal"]
    return commands


def run(build, cfg, users, mode, poll=None, sent=None, count=False):
    """Runs build on a fresh board, mode "piped" or "pty"; with poll and sent,
    held at look `poll` and sent signal `sent` there; with count, under gdb
    only to count its looks. Returns what the run gave."""
    root = lay_out(cfg, users)
    out_dir = tempfile.mkdtemp(prefix="kestrel-compare-out-")
    master = slave = None
    processes = []
    try:
        env = environment()
        deadline = time.monotonic() + RUN_TIMEOUT
        terminal = None
        if mode == "pty":
            master, slave, terminal = open_terminal()
        debugged = count or sent is not None
        if debugged and build.emulator and not os.path.basename(build.emulator[0]).startswith("qemu"):
            raise Failure(f"stops at chosen polls need qemu's gdb stub, not {build.emulator[0]}")
        port = free_port() if debugged and build.emulator else None

        # The program itself, or the emulator waiting for gdb; gdb starts a
        # native program itself.
        if not debugged or port is not None:
            argv = build.emulator + (["-g", str(port)] if port else []) + [build.binary]
            if mode == "pty":
                processes.append(subprocess.Popen(
                    argv, cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                    start_new_session=True, preexec_fn=take_controlling_terminal))
            else:
                with open(os.path.join(out_dir, "stdout"), "wb") as out, \
                        open(os.path.join(out_dir, "stderr"), "wb") as err:
                    processes.append(subprocess.Popen(argv, cwd=root, env=env,
                                                      stdin=subprocess.DEVNULL, stdout=out,
                                                      stderr=err))
        gdb = None
        if debugged:
            if port is not None:
                while not listening(port):
                    if processes[0].poll() is not None or time.monotonic() > deadline:
                        raise Failure(f"{build.emulator[0]} did not wait for gdb on port {port}")
                    time.sleep(0.01)
            script = gdb_script(build, poll, sent, mode, terminal, out_dir, port)
            argv = [build.gdb(), "-q", "-batch", "-nx", "-iex", "set debuginfod enabled off"]
            for command in script:
                argv += ["-ex", command]
            if port is None:
                argv.append(build.binary)
            gdb = subprocess.Popen(argv, cwd=root, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True)
            processes.append(gdb)
        if slave is not None:
            os.close(slave)
            slave = None

        result = {}
        if mode == "pty":
            result["screen"] = final_screen(read_terminal(master, processes, deadline))
        gdb_output = ""
        if gdb is not None:
            gdb_output = gdb.communicate(timeout=max(1, deadline - time.monotonic()))[0].decode(
                errors="replace")
        for process in processes:
            process.wait(timeout=max(1, deadline - time.monotonic()))
        if gdb is not None and "Breakpoint 1 at" not in gdb_output:
            raise Failure(f"gdb found no {POLL_FUNCTION} in {build.binary}:\n{gdb_output}")
        if count:
            hits = re.search(r"already hit (\d+) time", gdb_output)
            result["looks"] = int(hits.group(1)) if hits else 0
        if sent is not None:
            result["reached"] = "Breakpoint 1, " in gdb_output
        if port is None and gdb is not None:
            code = re.search(r"^\$1 = (\d+)$", gdb_output, re.M)
            killed = re.search(r"^\$2 = (\d+)$", gdb_output, re.M)
            result["exit"] = (int(code.group(1)) if code
                              else -int(killed.group(1)) if killed else None)
        else:
            result["exit"] = processes[0].returncode
        if mode == "piped":
            for name in ("stdout", "stderr"):
                with open(os.path.join(out_dir, name), "rb") as f:
                    result[name] = f.read()
        result["files"] = snapshot(root)
        return result
    except subprocess.TimeoutExpired as timeout:
        raise Failure(f"{' '.join(timeout.cmd[:3])}... did not end within {RUN_TIMEOUT} s") from None
    finally:
        for process in processes:  # left running only by a failure or a timeout
            if process.poll() is None:
                process.kill()
                process.wait()
        for fd in (master, slave):
            if fd is not None:
                os.close(fd)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(out_dir, ignore_errors=True)


def first_difference(a, b):
    """Where bytes a and b first differ, with a few bytes of each from there."""
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    start = max(0, at - 16)
    return (f"{len(a)} against {len(b)} bytes, first at byte {at}:\n"
            f"    old {a[start:at + 48]!r}\n    new {b[start:at + 48]!r}")


def differences(old, new):
    """What differs between two runs' results, one line each."""
    found = []
    if old.get("reached") != new.get("reached"):
        found.append(f"only the {'old' if old['reached'] else 'new'} build made that look")
    if old["exit"] != new["exit"]:
        found.append(f"exit code {old['exit']} against {new['exit']}")
    for name in ("stdout", "stderr"):
        if name in old and old[name] != new[name]:
            found.append(f"the piped {name} differs: {first_difference(old[name], new[name])}")
    if "screen" in old:
        a, b = old["screen"], new["screen"]
        for row in range(ROWS):
            if a["cells"][row] != b["cells"][row]:
                column = next(c for c in range(COLUMNS) if a["cells"][row][c] != b["cells"][row][c])
                found.append(f"the screen differs from row {row + 1}, column {column + 1}: "
                             f"{a['cells'][row][column]} against {b['cells'][row][column]}\n"
                             f"    old |{a['text'][row].rstrip()}\n    new |{b['text'][row].rstrip()}")
                break
        if a["cursor"] != b["cursor"]:
            found.append(f"the cursor (row, column, hidden) {a['cursor']} against {b['cursor']}")
        if a["bells"] != b["bells"]:
            found.append(f"{a['bells']} bells against {b['bells']}")
    if old["files"] != new["files"]:
        names = sorted(set(old["files"]) | set(new["files"]))
        for name in names:
            a, b = old["files"].get(name), new["files"].get(name)
            shown = name.decode(errors="replace")
            if a is None or b is None:
                found.append(f"{shown} is left only by the {'new' if a is None else 'old'} build")
            elif a[0] != b[0]:
                found.append(f"{shown} has mode {a[0]} against {b[0]}")
            elif a[1] != b[1]:
                found.append(f"{shown} differs: {first_difference(a[1], b[1])}")
    return found


def compare_board(old, new, label, cfg, users, index, stops):
    """Every comparison on one board: (runs per build, difference lines)."""
    found = []
    runs = 0

    def compare(what, **how):
        nonlocal runs
        runs += 1
        for line in differences(run(old, cfg, users, **how), run(new, cfg, users, **how)):
            found.append(f"{label}, {what}: {line}")

    compare("output a pipe", mode="piped")
    compare("80x25 terminal", mode="pty")
    if stops == 0:
        return runs, found
    looks_old = run(old, cfg, users, "piped", count=True)["looks"]
    looks_new = run(new, cfg, users, "piped", count=True)["looks"]
    runs += 1
    if looks_old != looks_new:
        found.append(f"{label}: the old build looks for a stop {looks_old} times, the new "
                     f"{looks_new}")
    if looks_old == 0:
        return runs, found
    rng = random.Random(index)
    modes = ["pty", "piped"] if index % 2 == 0 else ["piped", "pty"]
    sent = [signal.SIGINT, signal.SIGTERM if index % 3 else signal.SIGHUP]
    for stop in range(stops):
        if stop == 0 and index % 4 < 2:
            poll = 1 if index % 4 == 0 else looks_old  # the first and the last look
        else:
            poll = rng.randrange(1, looks_old + 1)
        mode = modes[stop % 2]
        number = sent[stop % 2]
        where = "terminal" if mode == "pty" else "pipe"
        compare(f"{number.name} at look {poll} of {looks_old} ({where})", mode=mode, poll=poll,
                sent=number)
    return runs, found


def main():
    parser = argparse.ArgumentParser(
        description="Compares two builds of Kestrel on the same boards.",
        usage="%(prog)s [options] OLD-KESTREL NEW-KESTREL BOARDS [EMULATOR]")
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("boards", type=int)
    parser.add_argument("emulator", nargs="*", help="the command that runs the new build")
    parser.add_argument("--old-emulator", default="", help="the command that runs the old build")
    parser.add_argument("--stops", type=int, default=2,
                        help="stops at chosen looks per board (default 2; 0: none)")
    parser.add_argument("--large-board-stops", type=int, default=0,
                        help="stops at chosen looks on the 32,767-record board (default 0)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    arguments = parser.parse_args()
    if pyte is None:
        print(f"compare_builds: {PYTE_MISSING}", file=sys.stderr)
        return 2
    try:
        old = Build(arguments.old, shlex.split(arguments.old_emulator))
        new = Build(arguments.new, [w for a in arguments.emulator for w in shlex.split(a)])
        for build in (old, new):
            if arguments.stops or arguments.large_board_stops:
                if not shutil.which(build.gdb()):
                    raise Failure(f"{build.gdb()} is needed for stops at chosen looks "
                                  "(or --stops 0)")
    except Failure as failure:
        print(f"compare_builds: {failure}", file=sys.stderr)
        return 2

    boards = [("the extended-precision board", random_boards.extended_precision_board()[:2],
               arguments.stops)]
    boards += [(f"random board {1000 + s}", random_boards.board(1000 + s)[:2], arguments.stops)
               for s in range(arguments.boards)]
    boards += [(f"wide board {2000 + s}", wide_board(2000 + s), arguments.stops)
               for s in range((arguments.boards + 9) // 10)]
    boards.append(("the largest board", largest_board(), arguments.large_board_stops))

    started = time.monotonic()
    found = []
    runs = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
            jobs = [pool.submit(compare_board, old, new, label, cfg, users, index, stops)
                    for index, (label, (cfg, users), stops) in enumerate(boards)]
            for job in jobs:
                board_runs, board_found = job.result()
                runs += board_runs
                found += board_found
    except Failure as failure:
        print(f"compare_builds: {failure}", file=sys.stderr)
        return 2
    for line in found:
        print(line)
    stopped = (f", {arguments.stops} stopped at chosen looks per board" if arguments.stops
               else "")
    print(f"{len(boards)} boards, {runs} runs of each build (piped and on an 80x25 terminal"
          f"{stopped}) in {time.monotonic() - started:.1f} s: "
          f"{len(found)} difference{'' if len(found) == 1 else 's'}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
