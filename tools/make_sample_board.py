#!/usr/bin/env python3
"""Writes the sample board under examples/board: KESTREL.CFG and the host
system's user file bbs/MWORK/USERS.DAT with 25 callers, one of them the
operator. The numbers come from a fixed seed, so the files never change
unless this script does."""
import os
import random
import struct
import sys

NAMES = [
    "Dana Whitfield", "Marcus Oyelaran", "Ingrid Solberg", "Tomasz Wierzba", "Priya Raman",
    "Carl Huxtable", "Eleni Papadaki", "Jorge Altamira", "Wendy Fairbanks", "Otto Brenneke",
    "Siobhan Keary", "Raj Malhotra", "Linnea Dahl", "Felix Aubertin", "Grace Odum",
    "Henrik Lund", "Yuki Tanabe", "Bram de Wit", "Lucia Ferrante", "Nate Pellegrino",
    "Astrid Nyberg", "Kofi Mensah", "Maeve Donnelly", "Pavel Horak", "SYSOP",
]
OPERATOR = "Sysop"


def record(name, uploaded, downloaded, messages):
    field = name.encode("ascii").ljust(31, b"\0")
    filler = bytes(142)
    return field + filler + struct.pack("<iii", uploaded, downloaded, messages) + bytes(71)


def main(root):
    rng = random.Random(1994)
    users = bytearray()
    for name in NAMES:
        users += record(name, rng.randrange(0, 60000), rng.randrange(0, 250000), rng.randrange(0, 3000))
    os.makedirs(os.path.join(root, "bbs", "MWORK"), exist_ok=True)
    with open(os.path.join(root, "bbs", "MWORK", "USERS.DAT"), "wb") as f:
        f.write(users)
    lines = [OPERATOR, "Sample board for Kestrel", "bbs", "TOPTEN", "1", "-.1", "2.5"]
    with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
        f.write(b"".join(line.encode("ascii") + b"\r\n" for line in lines))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples", "board"))
