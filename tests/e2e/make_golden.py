#!/usr/bin/env python3
"""Writes the fixed boards of the end-to-end tests and the bulletins they
must give, computed by board_model (not by Kestrel). Rerun only when the
boards themselves are meant to change; test_complete_run checks that the
model still gives these bytes."""
import os
import random

from board_model import bulletins, configuration, record

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST = ["Ann", "Bob", "Cleo", "Dmitri", "Eve", "Farah", "Gus", "Hana", "Ivo", "Jun", "Kim", "Lee",
         "Max", "Ned", "Oda", "Pia", "Quinn", "Rui", "Sam", "Tove", "Uma", "Vic", "Wes", "Xena", "Yann"]
OPERATOR = b"The Sysop"
WEIGHTS = [b"1", b"-.1", b"2.5"]


def board_users(count, seed):
    """count callers plus the operator's record (twice, in different case)."""
    rng = random.Random(seed)
    users = []
    for i in range(count):
        name = (FIRST[i % len(FIRST)] + " " + chr(65 + i % 26) + "." + str(i)).encode()
        up, down, msgs = rng.randrange(0, 5000), rng.randrange(0, 20000), rng.randrange(0, 500)
        if i % 4 == 3 and users:  # a tie with the caller before
            up, down, msgs = users[-1][1:]
        users.append((name, up, down, msgs))
        if i == count // 2:
            users.append((OPERATOR.upper(), 9000, 1, 1))
    users.append((OPERATOR.lower(), 9999, 0, 0))
    return users


def main():
    for count in (0, 1, 3, 10, 11, 25):
        folder = os.path.join(HERE, "golden", f"callers-{count:02d}")
        os.makedirs(os.path.join(folder, "bbs", "MWORK"), exist_ok=True)
        users = board_users(count, seed=count)
        with open(os.path.join(folder, "KESTREL.CFG"), "wb") as f:
            f.write(configuration(OPERATOR, b"Golden board", b"bbs", b"TOPTEN", WEIGHTS))
        with open(os.path.join(folder, "bbs", "MWORK", "USERS.DAT"), "wb") as f:
            f.write(b"".join(record(*u) for u in users))
        plain, colour = bulletins(OPERATOR, WEIGHTS, users)
        with open(os.path.join(folder, "TOPTEN.BBS.expected"), "wb") as f:
            f.write(plain)
        with open(os.path.join(folder, "TOPTEN.ANS.expected"), "wb") as f:
            f.write(colour)


if __name__ == "__main__":
    main()
