"""Seeded random boards for comparing Kestrel with the model, and one
architecture's bulletins with another's."""
import random

from board_model import configuration, record

WEIGHTS = [b"-.1", b".3", b"2.5", b"7.7", b"0.5", b"1", b"-2", b"10", b"0", b"", b"12", b".05", b"3.3"]
NAMES = [b"Ann", b"bob", b"Cleo Q", b"D\x8eRK", b"Eve", b"Finn", b"Gwen", b"Hal", b"Ida", b"Jo"]
OPERATOR = b"Night Owl"


def board(seed):
    """(KESTREL.CFG bytes, USERS.DAT bytes, operator, weights, users) of board `seed`."""
    rng = random.Random(seed)
    weights = [rng.choice(WEIGHTS) for _ in range(3)]
    users = []
    for i in range(rng.randrange(0, 40)):
        if rng.random() < 0.1:
            users.append((rng.choice([OPERATOR, OPERATOR.upper(), OPERATOR.lower()]), 1, 2, 3))
            continue
        name = rng.choice(NAMES) + b" " + str(i).encode()
        big = rng.random() < 0.2
        limit = 70_000_000 if big else 50_000  # 3 x 10 x 70,000,000 still fits 32 bits
        up, down, msgs = (rng.randrange(-1000, limit) for _ in range(3))
        if users and rng.random() < 0.2:
            up, down, msgs = users[-1][1:]  # ties
        users.append((name, up, down, msgs))
    cfg = configuration(OPERATOR, b"random board", b"bbs", b"TOPTEN", weights)
    return cfg, b"".join(record(*u) for u in users), OPERATOR, weights, users


def extended_precision_board():
    """A board whose Points come out right only with a 64-bit significand:
    5 uploads and 10 downloads under .5 / -.1 / .5 give 1, where plain
    binary64 arithmetic gives 2."""
    weights = [b".5", b"-.1", b".5"]
    users = [(b"Exact", 5, 10, 0), (b"Half Up", 3, 0, 0), (b"Half Even", 5, 0, 0), (b"Tiny", 1, 10, 1)]
    cfg = configuration(OPERATOR, b"precision board", b"bbs", b"TOPTEN", weights)
    return cfg, b"".join(record(*u) for u in users), OPERATOR, weights, users
