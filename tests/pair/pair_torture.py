#!/usr/bin/env python3
"""Tries the bulletin pair the way a hostile reviewer would and prints the
figures: runs killed with SIGKILL while they write and replace the pair,
two boards writing one pair at once (with the file system's locks, and
again as on a file system without any, under the no_locks launcher built
beside KESTREL), and system calls of the bulletin writing failed one at a
time and two at a time (strace fault injection).

Usage: pair_torture.py KESTREL [--kills N] [--rounds N] [--unlocked-rounds N] [--no-faults]
Exit status 0 when every figure is within its bound, else 1."""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import big_board  # noqa: E402
from board_model import bulletins, configuration, record  # noqa: E402

OLD_BBS = b"@MOREOFF@\r\nlast night's plain bulletin\r\n"
OLD_ANS = b"@MOREOFF@\r\n\x1b[31mlast night's colour bulletin\r\n"
# Disk-backed scratch space, so that fsync costs what it costs on a board.
SCRATCH = "/var/tmp" if os.path.isdir("/var/tmp") else None


def small_board(root, names, bulletin_name=b"TOPTEN"):
    """A board of a few callers; returns the (.BBS, .ANS) bytes it gives."""
    users = [(name, 10 * (i + 1), i, 3 * i) for i, name in enumerate(names)]
    with open(os.path.join(root, "KESTREL.CFG"), "wb") as f:
        f.write(configuration(b"Sysop", b"", b"bbs", bulletin_name, [b"1", b"2", b"3"]))
    os.makedirs(os.path.join(root, "bbs", "MWORK"), exist_ok=True)
    with open(os.path.join(root, "bbs", "MWORK", "USERS.DAT"), "wb") as f:
        f.write(b"".join(record(*u) for u in users))
    return bulletins(b"Sysop", [b"1", b"2", b"3"], users)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# The lock file a run keeps beside the pair; no other file may stay.
LOCK = ".TOPTEN.kestrel-lock"
# A run's temporary files, by which a test sees it writing.
TEMPORARY = ".kestrel-new-"


def extra_files(folder):
    """Names in the folder beyond the board's own, the pair and its lock."""
    return sorted(set(os.listdir(folder)) - {"KESTREL.CFG", "bbs", "TOPTEN.BBS", "TOPTEN.ANS", LOCK})


def run(binary, cwd, prefix=()):
    done = subprocess.run(list(prefix) + [binary], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def kills(binary, count):
    root = tempfile.mkdtemp(prefix="kestrel-kill-", dir=SCRATCH)
    try:
        big_board.lay_out(root)
        new_bbs, new_ans = big_board.expected_bulletins()
        figures = {"old pair": 0, "new pair": 0, "mixed": 0, "ended before the kill": 0}
        left_after_next = kept_after_next = 0
        # How long the writing and replacing take here, from the first
        # temporary file to the end of the run, for the report: the kills are
        # spread over 0-8 ms whatever it is. Only a kill that lands in the
        # first rename itself (a few microseconds) can part the pair.
        windows = []
        for _ in range(20):
            process = subprocess.Popen([binary], cwd=root, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while process.poll() is None and not any(TEMPORARY in n for n in os.listdir(root)):
                pass
            appeared = time.monotonic()
            process.wait()
            windows.append(time.monotonic() - appeared)
        window = sorted(windows)[len(windows) // 2]
        for _ in range(count):
            write(os.path.join(root, "TOPTEN.BBS"), OLD_BBS)
            write(os.path.join(root, "TOPTEN.ANS"), OLD_ANS)
            process = subprocess.Popen([binary], cwd=root, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while process.poll() is None and not any(TEMPORARY in n for n in os.listdir(root)):
                pass
            delay = random.uniform(0, 0.008)
            time.sleep(delay)
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
            else:
                figures["ended before the kill"] += 1
            process.wait()
            pair = (read(os.path.join(root, "TOPTEN.BBS")), read(os.path.join(root, "TOPTEN.ANS")))
            if pair == (OLD_BBS, OLD_ANS):
                figures["old pair"] += 1
            elif pair == (new_bbs, new_ans):
                figures["new pair"] += 1
            else:
                figures["mixed"] += 1
            code, _ = run(binary, root)
            # A kill between the commits and the removal of the old files'
            # second names leaves those names; the next run keeps each old
            # file visibly (it cannot know it was not the only copy), and
            # the operator removes such copies.
            for name in extra_files(root):
                if "kestrel-kept" in name:
                    kept_after_next += 1
                    if read(os.path.join(root, name)) not in (OLD_BBS, OLD_ANS):
                        figures.setdefault("kept copy not an old bulletin", 0)
                        figures["kept copy not an old bulletin"] += 1
                    os.remove(os.path.join(root, name))
            left_after_next += len(extra_files(root))
            if code != 0 or (read(os.path.join(root, "TOPTEN.BBS")), read(os.path.join(root, "TOPTEN.ANS"))) != (new_bbs, new_ans):
                figures.setdefault("next run failed", 0)
                figures["next run failed"] += 1
        print(f"kills: {count} runs killed 0-8 ms after the first temporary file appeared "
              f"(writing and replacing take {window * 1000:.2f} ms here, the median) "
              f"(32,767-caller board): " + ", ".join(f"{k} {v}" for k, v in figures.items()))
        print(f"kills: files left after the next run: {left_after_next}; old bulletins it kept "
              f"visibly: {kept_after_next}")
        return (figures["mixed"] <= 2 and left_after_next == 0 and "next run failed" not in figures
                and "kept copy not an old bulletin" not in figures)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def concurrent_rounds(binary, rounds, prefix=(), label="two boards"):
    """Two boards with different callers write one pair at once, round
    after round: each round must leave one board's pair whole, every run
    must complete (a run whose files the other removed would fail), and
    nothing but the lock file may stay."""
    root = tempfile.mkdtemp(prefix="kestrel-two-", dir=SCRATCH)
    try:
        shared = os.path.join(root, "shared")
        os.makedirs(shared)
        name = ("\\" + shared.strip("/").replace("/", "\\") + "\\TOPTEN").encode()
        boards = []
        for board, callers in (("a", [b"Alice", b"Bert"]), ("b", [b"Carol", b"Dave", b"Eve"])):
            folder = os.path.join(root, board)
            os.makedirs(folder)
            boards.append((folder, small_board(folder, callers, name)))
        mixed = failed = 0
        for _ in range(rounds):
            processes = [subprocess.Popen(list(prefix) + [binary], cwd=folder, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                         for folder, _ in boards]
            codes = [p.wait() for p in processes]
            failed += sum(1 for c in codes if c != 0)
            pair = (read(os.path.join(shared, "TOPTEN.BBS")), read(os.path.join(shared, "TOPTEN.ANS")))
            if pair not in [expected for _, expected in boards]:
                mixed += 1
        left = sorted(set(os.listdir(shared)) - {"TOPTEN.BBS", "TOPTEN.ANS", LOCK})
        print(f"{label}: {rounds} rounds writing one pair at once: mixed pairs {mixed}, "
              f"runs not exiting 0 {failed}, files left {len(left)} {left[:5]}")
        return mixed == 0 and failed == 0 and not left
    finally:
        shutil.rmtree(root, ignore_errors=True)


CALL = re.compile(r"^(?:\d+ +)?([a-z_0-9]+)\(")


# Calls of the process's own housekeeping (memory, signal masks, threads),
# which the bulletin writing never makes itself.
HOUSEKEEPING = {"mmap", "munmap", "mprotect", "madvise", "brk", "rt_sigprocmask", "rseq",
                "set_robust_list", "futex"}
# Calls that POSIX says always succeed: a failure injected there (geteuid
# returning -1) stands for no fault a system can have.
NEVER_FAIL = {"geteuid", "getuid", "getegid", "getgid", "getpid", "getppid"}


def traced_calls(binary):
    """(syscall, its occurrence number) of every call of the bulletin
    writing: from the first look at the bulletins' directory until the
    screen's writer thread starts (clone), housekeeping calls left out."""
    root = tempfile.mkdtemp(prefix="kestrel-trace-")
    try:
        small_board(root, [b"Alice", b"Bert", b"Carol"])
        write(os.path.join(root, "TOPTEN.BBS"), OLD_BBS)
        write(os.path.join(root, "TOPTEN.ANS"), OLD_ANS)
        log = os.path.join(root, "trace")
        subprocess.run(["strace", "-f", "-qq", "-o", log, binary], cwd=root, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(log) as f:
            lines = f.read().splitlines()
        seen = {}
        calls = []
        start = None
        for line in lines:
            match = CALL.match(line)
            if not match:
                continue
            name = match.group(1)
            seen[name] = seen.get(name, 0) + 1
            # The user file's open for reading (the walks to it open it O_PATH).
            if start is None and "USERS.DAT" in line and "O_PATH" not in line:
                start = "users"
            elif start == "users" and name == "openat" and 'AT_FDCWD, "."' in line and "O_DIRECTORY" in line:
                start = "bulletins"
            if start == "bulletins" and name in ("clone", "clone3"):
                break  # the bulletins are written; the screen is all that follows
            if start == "bulletins" and name not in HOUSEKEEPING | NEVER_FAIL | {"exit_group", "exit"}:
                calls.append((name, seen[name]))
        return calls
    finally:
        shutil.rmtree(root, ignore_errors=True)


def fault_run(binary, injections, expected):
    """Runs with the injections; returns the outcome's category or a failure text."""
    root = tempfile.mkdtemp(prefix="kestrel-fault-")
    try:
        small_board(root, [b"Alice", b"Bert", b"Carol"])
        write(os.path.join(root, "TOPTEN.BBS"), OLD_BBS)
        write(os.path.join(root, "TOPTEN.ANS"), OLD_ANS)
        prefix = ["strace", "-f", "-qq", "-o", "/dev/null"]
        by_name = {}
        for name, nth, error in injections:
            by_name.setdefault(name, []).append((nth, error))
        for name, faults in by_name.items():
            if len(faults) == 1:
                nth, error = faults[0]
                prefix += ["-e", f"inject={name}:error={error}:when={nth}"]
            else:  # two calls of one kind: exactly those two
                (first, error), (second, _) = sorted(faults)
                prefix += ["-e", f"inject={name}:error={error}:when={first}..{second}+{second - first}"]
        code, screen = run(binary, root, prefix)
        bbs, ans = read(os.path.join(root, "TOPTEN.BBS")), read(os.path.join(root, "TOPTEN.ANS"))
        kept = [read(os.path.join(root, n)) for n in os.listdir(root) if "kestrel-kept" in n]
        new_bbs, new_ans = expected
        if (bbs, ans) == (new_bbs, new_ans):
            category = "new pair, exit 0" if code == 0 else "new pair, error stop"
        elif (bbs, ans) == (OLD_BBS, OLD_ANS):
            category = "old pair kept" if code != 0 else "FAIL: old pair but exit 0"
        elif bbs == new_bbs and ans == OLD_ANS and OLD_BBS in kept and code == 255 and "kestrel-kept" in screen:
            category = "old .BBS kept visibly"
        else:
            category = f"FAIL: mixed or lost (exit {code}): {screen.strip().splitlines()[-1:]}"
        if OLD_BBS not in [bbs] + kept and (bbs, ans) != (new_bbs, new_ans):
            category = "FAIL: old .BBS lost"
        code, _ = run(binary, root)
        left = [n for n in extra_files(root) if "kestrel-kept" not in n]
        if code != 0 or (read(os.path.join(root, "TOPTEN.BBS")), read(os.path.join(root, "TOPTEN.ANS"))) != expected or left:
            category = f"FAIL: next run exit {code}, left {left}"
        return category
    finally:
        shutil.rmtree(root, ignore_errors=True)


def faults(binary):
    if shutil.which("strace") is None:
        print("faults: strace not installed, skipped")
        return True
    root = tempfile.mkdtemp(prefix="kestrel-expect-")
    expected = small_board(root, [b"Alice", b"Bert", b"Carol"])
    shutil.rmtree(root, ignore_errors=True)
    calls = traced_calls(binary)
    cases = [[(n, k, "EIO")] for n, k in calls] + [[(n, k, "EINTR")] for n, k in calls]
    pairs = [[(a, i, "EIO"), (b, j, "EIO")] for x, (a, i) in enumerate(calls) for (b, j) in calls[x + 1:]]
    figures = {}
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        for case, category in zip(cases + pairs, pool.map(lambda c: fault_run(binary, c, expected), cases + pairs)):
            if case[0][2] == "EINTR" and category != "new pair, exit 0":
                category = "FAIL: interrupted call not retried: " + category
            figures[category] = figures.get(category, 0) + 1
            if category.startswith("FAIL"):
                failures.append((case, category))
    print(f"faults: {len(calls)} system calls of the bulletin writing; {len(calls)} failed alone with EIO, "
          f"{len(calls)} interrupted alone (EINTR), {len(pairs)} pairs failed together with EIO")
    for category, count in sorted(figures.items()):
        print(f"faults:   {category}: {count}")
    for case, category in failures[:20]:
        print(f"faults: {case}: {category}")
    return not failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--kills", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=400)
    parser.add_argument("--unlocked-rounds", type=int, default=200)
    parser.add_argument("--no-faults", action="store_true")
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.binary)
    started = time.monotonic()
    ok = kills(binary, arguments.kills)
    ok = concurrent_rounds(binary, arguments.rounds) and ok
    no_locks = os.path.join(os.path.dirname(binary), "no_locks")
    if os.access(no_locks, os.X_OK):
        begun = time.monotonic()
        ok = concurrent_rounds(binary, arguments.unlocked_rounds, prefix=[no_locks],
                               label="two boards, no locks") and ok
        print(f"two boards, no locks: {time.monotonic() - begun:.1f} s")
    else:
        print("two boards, no locks: no no_locks launcher beside the program, skipped")
    if not arguments.no_faults:
        ok = faults(binary) and ok
    print(f"pair torture: {'passed' if ok else 'FAILED'} in {time.monotonic() - started:.0f} s")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
