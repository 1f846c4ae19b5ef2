"""The largest board Kestrel is built for: 32,767 user records, the
operator's records spread through them, and the bulletins it must give.

The user file is made with struct in one buffer, so a test can lay out a
fresh board in milliseconds. Weights 1, 2 and 3 keep every Points value a
small exact integer, so the top ten are found with plain integer sums and
only those rows go through board_model for the expected bulletin bytes."""
import os
import struct

from board_model import bulletins, configuration

RECORDS = 32767
OPERATOR = b"Sysop"
WEIGHTS = [b"1", b"2", b"3"]
# Every 1000th record, from the 17th on, is the operator's, in varied case.
OPERATOR_SPELLINGS = [b"Sysop", b"SYSOP", b"sysop", b"SySoP"]


def _user(index):
    """(name, kilobytes up, kilobytes down, messages) of record `index`."""
    if index % 1000 == 17:
        return OPERATOR_SPELLINGS[index // 1000 % len(OPERATOR_SPELLINGS)], 900000, 900000, 900000
    # Spread values with many ties, so the ranking's order of equals shows.
    up = index * 7919 % 50021
    down = index * 104729 % 30011
    messages = index * 31 % 3001
    return b"Caller %05d" % index, up, down, messages


USERS = [_user(i) for i in range(RECORDS)]
CALLERS = sum(1 for name, *_ in USERS if name.upper() != OPERATOR.upper())


def user_file():
    """The 8,388,352 bytes of USERS.DAT."""
    data = bytearray(256 * RECORDS)
    for i, (name, up, down, messages) in enumerate(USERS):
        base = 256 * i
        data[base:base + len(name)] = name
        struct.pack_into("<iii", data, base + 173, up, down, messages)
    return bytes(data)


_USER_FILE = user_file()


def expected_bulletins():
    """The (.BBS, .ANS) bytes of the board, from board_model."""
    callers = [u for u in USERS if u[0].upper() != OPERATOR.upper()]
    points = [up + 3 * messages + 2 * down for _, up, down, messages in callers]
    tenth = sorted(points, reverse=True)[9]
    # Ties at the tenth place are settled by file order, which a subset in
    # file order keeps.
    top = [u for u, p in zip(callers, points) if p >= tenth]
    return bulletins(OPERATOR, WEIGHTS, top)


def lay_out(root, bulletin_name=b"TOPTEN"):
    """Writes KESTREL.CFG and bbs/MWORK/USERS.DAT below root."""
    with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
        f.write(configuration(OPERATOR, b"the largest board", b"bbs", bulletin_name, WEIGHTS))
    os.makedirs(os.path.join(root, "bbs", "MWORK"), exist_ok=True)
    with open(os.path.join(root, "bbs", "MWORK", "USERS.DAT"), "wb") as f:
        f.write(_USER_FILE)
