#!/usr/bin/env python3
"""Runs two builds of Kestrel (this machine's, and another architecture's
under its emulator) on the same seeded random boards and fails unless
their bulletins and exit codes are identical byte for byte.

Usage: compare_architectures.py HOST-KESTREL EMULATOR TARGET-KESTREL BOARDS
EMULATOR is the emulator's command with its arguments, separated by
spaces: "qemu-arm -cpu arm1176"."""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import random_boards  # noqa: E402


def run(command, cfg, users):
    root = tempfile.mkdtemp(prefix="kestrel-arch-")
    try:
        os.makedirs(os.path.join(root, "bbs", "MWORK"))
        with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
            f.write(cfg)
        with open(os.path.join(root, "bbs", "MWORK", "USERS.DAT"), "wb") as f:
            f.write(users)
        done = subprocess.run(command, cwd=root, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
        result = [done.returncode, done.stdout]
        for name in ("TOPTEN.BBS", "TOPTEN.ANS"):
            with open(os.path.join(root, name), "rb") as f:
                result.append(f.read())
        return result
    finally:
        shutil.rmtree(root)


def main():
    host, emulator, target, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    boards = [random_boards.extended_precision_board()] + [random_boards.board(1000 + s) for s in range(count)]
    for index, (cfg, users, *_) in enumerate(boards):
        if run([host], cfg, users) != run(shlex.split(emulator) + [target], cfg, users):
            print(f"board {index}: the two architectures differ")
            return 1
    print(f"{len(boards)} boards: bulletins, screens and exit codes identical on both architectures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
