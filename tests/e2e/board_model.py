"""An independent model of what Kestrel writes, used by the end-to-end tests.

It works from the rules of the board's files, not from Kestrel's code: exact
rational arithmetic (fractions) rounded to a 64-bit significand after every
operation, the weight checks of KESTREL.CFG, the ranking and the bulletin
layout. Only the simple configurations the tests generate are modelled
(plain lines ending CR LF, one weight per line).
"""
from fractions import Fraction
import math
import struct

TITLE = b"Kestrel v1.5"
CREDIT = b"Top-ten caller bulletins for your board"
RULE = bytes([196]) * 79
HEADER = b"    Name" + b" " * 20 + b"Points    KUploaded    KDownloaded    Messages"


def round_significand(value, bits):
    """value rounded to nearest, ties to even, to a significand of `bits` bits."""
    if value == 0:
        return Fraction(0)
    sign = -1 if value < 0 else 1
    a = abs(value)
    e = math.floor(math.log2(a.numerator)) - math.floor(math.log2(a.denominator))
    # Find e with 2^e <= a < 2^(e+1).
    while Fraction(2) ** e > a:
        e -= 1
    while Fraction(2) ** (e + 1) <= a:
        e += 1
    scale = Fraction(2) ** (bits - 1 - e)
    scaled = a * scale
    whole = scaled.numerator // scaled.denominator
    rest = scaled - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return sign * Fraction(whole) / scale


def ext(value):
    return round_significand(Fraction(value), 64)


def text_to_number(text):
    """The weight text's binary64 value, for texts of sign, digits, point."""
    s = text.strip(b" ")
    sign = 1
    if s[:1] in (b"-", b"+"):
        sign = -1 if s[:1] == b"-" else 1
        s = s[1:]
    digits, scale, seen_point = 0, 0, False
    for c in s:
        if 48 <= c <= 57:
            digits = digits * 10 + (c - 48)
            if seen_point:
                scale += 1
        elif c == 46 and not seen_point:
            seen_point = True
        else:
            break
    value = ext(Fraction(digits) / ext(Fraction(10) ** scale)) if scale else Fraction(digits)
    return sign * round_significand(value, 53)


def checked_weight(text, k):
    value = text_to_number(text)
    if value > 10:
        return b" 10"
    if value == 0:
        return b"-.1" if k == 2 else b" .5"
    return text


def round_half_even(value):
    floor = value.numerator // value.denominator
    rest = value - floor
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and floor % 2 == 1):
        floor += 1
    return floor


def points(weights, up, down, msgs):
    w = [text_to_number(t) for t in weights]
    total = ext(w[0] * up)
    total = ext(total + ext(w[2] * msgs))
    total = ext(total + ext(w[1] * down))
    p = round_half_even(total)
    assert -2**31 <= p < 2**31, "overflow"
    return max(p, 0)


def integer_text(n):
    return (b" " if n >= 0 else b"-") + str(abs(n)).encode()


def centre(text):
    room = 80 - len(text)
    return b" " * max(0, round_half_even(Fraction(room, 2))) + text


def column(text, width):
    return text + b" " * max(0, width - len(text))


def rank_row(name, p, up, down, msgs):
    return (column(name + b" ", 28) + column(integer_text(p), 10) + column(integer_text(up), 13)
            + column(integer_text(down), 15) + integer_text(msgs) + b"\r")


def record(name, up, down, msgs):
    """One 256-byte user record."""
    field = name.ljust(31, b"\0")[:31]
    return field + bytes(142) + struct.pack("<iii", up, down, msgs) + bytes(71)


def bulletins(operator, weight_texts, users):
    """The expected (.BBS, .ANS) bytes for whole records `users` of
    (name, up, down, msgs) and an operator name."""
    weights = [checked_weight(t, k + 1) for k, t in enumerate(weight_texts)]
    rows = []
    for name, up, down, msgs in users:
        if name.upper() == operator.upper():
            continue
        cut = name.split(b"\0")[0]
        rows.append((points(weights, up, down, msgs), cut, up, down, msgs))
    rows.sort(key=lambda r: -r[0])  # stable: ties keep file order
    plain, colour = [], []

    def line(text, seq=b""):
        plain.append(text + b"\r\n")
        colour.append(seq + text + b"\r\n")

    def sgr(n):
        return b"\x1b[" + str(n).encode() + b"m"

    line(b"@MOREOFF@")
    line(centre(TITLE), sgr(31))
    line(centre(CREDIT), sgr(34))
    line(RULE)
    line(HEADER, sgr(32))
    line(b" ")
    for rank, (p, name, up, down, msgs) in enumerate(rows[:10], start=1):
        line(rank_row(name, p, up, down, msgs), sgr(rank + 30 if rank <= 6 else rank + 24))
    line(RULE, sgr(36))
    return b"".join(plain), b"".join(colour)


def configuration(operator, unused, system_directory, bulletin_name, weights):
    lines = [operator, unused, system_directory, bulletin_name] + list(weights)
    return b"".join(l + b"\r\n" for l in lines)
