#!/usr/bin/env python3
"""Unpacks the Windows ZIP to C:\\Kestrel of a Wine prefix, as its README
tells an operator to, and runs the sample board there with the Task
Scheduler task's own command line: a complete run (exit code 0), a missing
user file (1) and a KESTREL.CFG that ends too early (255). Each run must
end with cmd's exit code equal to Kestrel's and add to kestrel.log the
final screen and one line with the date, the time and that exit code; the
complete run's bulletins and screen must be this machine's to the byte.

Usage: windows_task_test.py ZIP HOST-KESTREL  (WINEPREFIX set, Wine running)"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SAMPLE_USERS = os.path.join(TOP, "examples", "board", "bbs", "MWORK", "USERS.DAT")
TASK_NAMESPACE = {"task": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
PACKAGE_FILES = {"kestrel.exe", "KESTREL.CFG", "README.txt", "kestrel.txt", "LICENSE.txt", "kestrel-task.xml"}
# Read by a Windows operator in Notepad: CR LF, and plain ASCII where a
# Windows 7 Notepad would otherwise show the wrong characters.
CRLF_TEXTS = ("KESTREL.CFG", "README.txt", "kestrel.txt", "LICENSE.txt")
ASCII_TEXTS = ("KESTREL.CFG", "README.txt", "kestrel.txt")
# The line the task appends after every run; the date and time are in
# whatever form the system's cmd writes them.
LOG_LINE = re.compile(rb"Kestrel ended (?P<date>[^!\r\n]*\d[^!\r\n]*) (?P<time>\d{1,2}:\d\d[^!,\r\n]*), "
                      rb"exit code (?P<code>\d+)\r\n")

failures = []


def check(ok, what, seen=None):
    """Counts one check; seen, shown when it fails, is what was found."""
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or seen is None else f": {seen!r}"))
    if not ok:
        failures.append(what)


def unpack(zip_path, kestrel_dir):
    with zipfile.ZipFile(zip_path) as archive:
        names = set(archive.namelist())
        check(names == PACKAGE_FILES, "the ZIP holds its six files at its top, in no folder", sorted(names))
        if names != PACKAGE_FILES:
            sys.exit(1)
        shutil.rmtree(kestrel_dir, ignore_errors=True)
        archive.extractall(kestrel_dir)
    for name in CRLF_TEXTS:
        with open(os.path.join(kestrel_dir, name), "rb") as f:
            text = f.read()
        lines = text.count(b"\n")
        check(lines > 0 and text.count(b"\r\n") == lines and text.endswith(b"\r\n"),
              f"{name} has CR LF line ends only")
    for name in ASCII_TEXTS:
        with open(os.path.join(kestrel_dir, name), "rb") as f:
            check(all(byte < 128 for byte in f.read()), f"{name} is plain ASCII")


def task_command(kestrel_dir):
    """The task's program, its arguments as cmd receives them, and its
    working directory, from the task file as unpacked."""
    task = ElementTree.parse(os.path.join(kestrel_dir, "kestrel-task.xml"))
    action = task.find("task:Actions/task:Exec", TASK_NAMESPACE)
    command = action.find("task:Command", TASK_NAMESPACE).text
    arguments = action.find("task:Arguments", TASK_NAMESPACE).text
    directory = action.find("task:WorkingDirectory", TASK_NAMESPACE).text
    check(command == r"%SystemRoot%\System32\cmd.exe", "the task runs cmd.exe", command)
    check(directory == "C:\\Kestrel", "the task runs in C:\\Kestrel", directory)
    # Wine quotes an argument holding blanks and no double quote as the
    # Task Scheduler's command line has it, so these arguments reach cmd
    # exactly as written in the task.
    shape = re.fullmatch(r'((?:/\S+ )*)/c "([^"]*)"', arguments)
    check(shape is not None, 'the arguments are cmd switches and /c "..."', arguments)
    if shape is None:
        sys.exit(1)
    return [command.replace("%SystemRoot%", "C:\\windows")] + shape.group(1).split() + ["/c", shape.group(2)]


def run_task(command, kestrel_dir):
    done = subprocess.run(["wine"] + command, cwd=kestrel_dir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.returncode


def host_run(host):
    """This machine's bulletins and final screen for the sample board."""
    board = tempfile.mkdtemp(prefix="kestrel-task-")
    try:
        shutil.copytree(os.path.join(TOP, "examples", "board"), board, dirs_exist_ok=True)
        done = subprocess.run([host], cwd=board, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60)
        bulletins = {}
        for name in ("TOPTEN.BBS", "TOPTEN.ANS"):
            with open(os.path.join(board, name), "rb") as f:
                bulletins[name] = f.read()
        return done.returncode, done.stdout, bulletins
    finally:
        shutil.rmtree(board)


def main():
    if len(sys.argv) != 3 or not os.environ.get("WINEPREFIX"):
        print(__doc__.splitlines()[-1], file=sys.stderr)
        return 2
    # The host program runs in a scratch folder: relative paths are made
    # absolute first.
    zip_path, host = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    kestrel_dir = os.path.join(drive_c, "Kestrel")
    bbs = os.path.join(drive_c, "BBS")
    unpack(zip_path, kestrel_dir)
    command = task_command(kestrel_dir)

    # The board the sample KESTREL.CFG names: C:\BBS with the sample users.
    shutil.rmtree(bbs, ignore_errors=True)
    os.makedirs(os.path.join(bbs, "MWORK"))
    users = os.path.join(bbs, "MWORK", "USERS.DAT")
    shutil.copyfile(SAMPLE_USERS, users)
    config = os.path.join(kestrel_dir, "KESTREL.CFG")
    with open(config, "rb") as f:
        sample_config = f.read()
    log_path = os.path.join(kestrel_dir, "kestrel.log")
    host_code, host_screen, host_bulletins = host_run(host)
    check(host_code == 0, "this machine's run of the sample board exits with 0", host_code)

    def night(expected, what):
        """Runs the task once; returns what it added to the log."""
        before = os.path.getsize(log_path) if os.path.exists(log_path) else 0
        code = run_task(command, kestrel_dir)
        check(code == expected, f"{what}: the task's exit code is {expected}", code)
        with open(log_path, "rb") as f:
            added = f.read()[before:]
        line = LOG_LINE.search(added)
        check(line is not None and line.end() == len(added),
              f"{what}: the log ends with one line of date, time and exit code", added[-100:])
        if line is not None:
            check(line.group("code") == str(expected).encode(), f"{what}: the log line's exit code is {expected}")
            year = str(datetime.date.today().year).encode()
            check(year in line.group("date"), f"{what}: the log line's date holds {year.decode()}")
            check(len(LOG_LINE.findall(added)) == 1, f"{what}: one log line for the run")
        return added[: line.start()] if line is not None else added

    screen = night(0, "the sample board")
    check(screen == host_screen, "the sample board: the log holds this machine's final screen")
    for name, expected in host_bulletins.items():
        with open(os.path.join(bbs, name), "rb") as f:
            check(f.read() == expected, f"the sample board: C:\\BBS\\{name} is this machine's")

    os.rename(users, users + ".away")
    screen = night(1, "a missing user file")
    check(b"C:\\BBS\\MWORK\\USERS.DAT not found!\n" in screen, "a missing user file: the log names it")
    os.rename(users + ".away", users)

    with open(config, "wb") as f:
        f.write(b"".join(sample_config.splitlines(keepends=True)[:3]))
    screen = night(255, "a KESTREL.CFG of three lines")
    check(b"Input past end of file while reading KESTREL.CFG\n" in screen,
          "a KESTREL.CFG of three lines: the log says what failed")
    with open(config, "wb") as f:
        f.write(sample_config)

    with open(log_path, "rb") as f:
        check(len(LOG_LINE.findall(f.read())) == 3, "three runs, three log lines")
    print(f"task command line: {len(failures)} failed" if failures else "task command line: all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
