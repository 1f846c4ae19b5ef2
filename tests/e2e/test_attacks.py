"""Attacks on a board that root's crontab runs, tried the way the board's own
account (or a door program running as it) and another local user would try
them: links planted on the way to the bulletins, to the user file and to the
configuration; locks taken by a user who may only read; entries planted
under the names of leftovers; two bulletin names for one file; two runs on a
file system without locks; a huge configuration of NUL bytes.

Every case runs Kestrel as root on a board owned by a throwaway account B,
with a second throwaway account V as the victim. A refused attack leaves
every file of root and of V exactly as it was (bytes, owner, mode), shows no
byte of a root-only secret on the console or in a bulletin, and is not held
up by a user who may not write the pair. The board account's own links on
its own board still work, and so does a root-owned board run as root.

The suite needs root, the native binary (not under an emulator) and a build
without sanitizers (the binary is searched for the ASan runtime's
__asan_init); otherwise the whole module is skipped with one line saying
why."""
import fcntl
import os
import secrets
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import accounts
from board_model import bulletins, configuration, record
from harness import BINARY, COMMAND, EMULATOR, WINDOWS

OLD_PLAIN = b"@MOREOFF@\r\nlast night's plain bulletin\r\n"
OLD_COLOUR = b"@MOREOFF@\r\n\x1b[31mlast night's colour bulletin\r\n"
OPERATOR = b"Sysop"
WEIGHTS = [b"1", b"2", b"3"]
CALLERS = [(b"Ann", 120, 4, 9), (b"Bob", 300, 2, 1), (b"Cy", 50, 50, 50)]
# Written into root-only files only: no byte of it may reach a bulletin or
# the console. Short enough to fit a caller's name column.
SECRET = b"KSTSECRET" + secrets.token_hex(6).encode()
LOCK_FILE = ".TOPTEN.kestrel-lock"
# An interpreter the throwaway accounts may run (sys.executable may live in
# root's home).
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
# A run that no one holds up takes milliseconds; a reader must not delay it
# by more than this.
NOT_BLOCKED_S = 2.0

board_account = None
victim_account = None


class Root:
    """root, where a test needs an owner like an account."""
    name, uid, gid = "root", 0, 0


ROOT = Root()


def sanitizer_build():
    """True when the binary carries a sanitizer runtime (ASan links
    __asan_init, statically or from libasan)."""
    try:
        with open(BINARY, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return b"__asan_init" in data or b"libasan.so" in data


def setUpModule():
    global board_account, victim_account
    if WINDOWS:
        raise unittest.SkipTest("attack suite: POSIX accounts and root only, not a Windows build")
    if EMULATOR:
        raise unittest.SkipTest(f"attack suite: not under an emulator ({EMULATOR}); identities "
                                "and /proc are the emulator's")
    if os.geteuid() != 0:
        raise unittest.SkipTest(f"attack suite: needs root to play cron and make accounts "
                                f"(running as uid {os.geteuid()})")
    if sanitizer_build():
        raise unittest.SkipTest("attack suite: sanitizer build (the binary holds __asan_init)")
    reason = accounts.unavailable()
    if reason:
        raise unittest.SkipTest("attack suite: " + reason)
    unittest.addModuleCleanup(accounts.remove_all)
    board_account = accounts.make("b")
    victim_account = accounts.make("v")


def fingerprint(path):
    """Everything below path and path itself, links not followed: relative
    name -> (kind, mode, uid, gid, bytes or link text); {} when path is
    missing."""
    found = {}
    if not os.path.lexists(path):
        return found

    def visit(full, relative):
        info = os.lstat(full)
        mode, owner = stat.S_IMODE(info.st_mode), (info.st_uid, info.st_gid)
        if stat.S_ISLNK(info.st_mode):
            found[relative] = ("link", mode, *owner, os.readlink(full))
        elif stat.S_ISDIR(info.st_mode):
            found[relative] = ("directory", mode, *owner, None)
            for name in sorted(os.listdir(full)):
                visit(os.path.join(full, name), os.path.join(relative, name))
        elif stat.S_ISREG(info.st_mode) and info.st_size > 1 << 20:
            # A huge file (sparse, as a rule) by its size and time alone.
            found[relative] = ("file", mode, *owner, (info.st_size, info.st_mtime_ns))
        elif stat.S_ISREG(info.st_mode):
            with open(full, "rb") as f:
                found[relative] = ("file", mode, *owner, f.read())
        else:
            found[relative] = (stat.S_IFMT(info.st_mode), mode, *owner, None)

    visit(path, ".")
    return found


def chown_tree(path, account):
    for folder, dirs, names in os.walk(path):
        os.lchown(folder, account.uid, account.gid)
        for name in dirs + names:
            os.lchown(os.path.join(folder, name), account.uid, account.gid)


def dos(path):
    """A native absolute path as the DOS path line 4 of KESTREL.CFG holds."""
    return ("\\" + path.strip("/").replace("/", "\\")).encode()


class Run:
    def __init__(self, code, output, seconds):
        self.code, self.output, self.seconds = code, output, seconds

    def __repr__(self):
        return f"exit {self.code} after {self.seconds:.2f} s: {self.output.decode(errors='replace')!r}"


class AttackTest(unittest.TestCase):
    """A site of its own per case: the board (B's), the victim's directory
    (V's), a root directory such as /usr/local/sbin and a root-only one such
    as /root."""

    def setUp(self):
        self.board_account, self.victim_account = board_account, victim_account
        self.new_site()

    def new_site(self):
        self.site = tempfile.mkdtemp(prefix="kestrel-attack-")
        self.addCleanup(shutil.rmtree, self.site, ignore_errors=True)
        os.chmod(self.site, 0o755)
        self.board = self.folder("board", self.board_account, 0o755)
        self.victim = self.folder("victim", self.victim_account, 0o755)
        self.root_dir = self.folder("root", None, 0o755)
        self.secret_dir = self.folder("secret", None, 0o700)

    def folder(self, name, account, mode):
        path = os.path.join(self.site, name)
        os.mkdir(path, mode)
        os.chmod(path, mode)
        if account:
            os.chown(path, account.uid, account.gid)
        return path

    def at(self, *parts):
        return os.path.join(self.board, *parts)

    def write(self, path, data, account=None, mode=0o644):
        """A file made by root and given to the account (None: root's)."""
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        if account:
            os.chown(path, account.uid, account.gid)

    def lay_out_board(self, bulletin_name=b"TOPTEN", pair_in=".", old_pair=True, root_owned=False):
        """KESTREL.CFG and bbs/MWORK/USERS.DAT, the old pair in the folder
        pair_in, all owned by the board account (or by root); returns the
        (.BBS, .ANS) bytes a run must give."""
        owner = ROOT if root_owned else self.board_account
        self.write(self.at("KESTREL.CFG"),
                   configuration(OPERATOR, b"", b"bbs", bulletin_name, WEIGHTS), owner)
        os.makedirs(self.at("bbs", "MWORK"))
        self.write(self.at("bbs", "MWORK", "USERS.DAT"), b"".join(record(*c) for c in CALLERS), owner)
        os.makedirs(self.at(pair_in), exist_ok=True)
        if old_pair:
            self.write(self.at(pair_in, "TOPTEN.BBS"), OLD_PLAIN, owner)
            self.write(self.at(pair_in, "TOPTEN.ANS"), OLD_COLOUR, owner)
        chown_tree(self.board, owner)
        return bulletins(OPERATOR, WEIGHTS, CALLERS)

    def as_board(self, *arguments):
        """What the board account does on its own board (in the board)."""
        accounts.run_as(self.board_account, list(arguments), cwd=self.board)

    def run_kestrel(self, cwd=None, timeout=10, launcher=(), **popen_arguments):
        """Runs Kestrel as root (cron) in the board, under the launcher
        command when given; a run still going after timeout seconds is
        killed and fails the case."""
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        started = time.monotonic()
        process = accounts.spawn(list(launcher) + COMMAND, cwd=cwd or self.board, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment,
                                 **popen_arguments)
        try:
            output, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            output, _ = process.communicate()
            self.fail(f"the run did not end within {timeout} s: {output.decode(errors='replace')!r}")
        return Run(process.returncode, output, time.monotonic() - started)

    def assertUntouched(self, before, path, lock_file_allowed=False):
        """path holds what fingerprint(path) gave before; with
        lock_file_allowed, but for the lock files a run may leave beside
        the bulletins or their targets (".<base>.kestrel-lock"), regular
        files of the board account."""
        after = fingerprint(path)
        if lock_file_allowed:
            for name in [n for n in after if n not in before and n.endswith(".kestrel-lock")
                         and os.path.basename(n).startswith(".")]:
                kind, _, uid, _, _ = after.pop(name)
                self.assertEqual((kind, uid), ("file", self.board_account.uid), name)
        changed = sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
        self.assertEqual(changed, [], f"changed below {path}: "
                         + "; ".join(f"{n}: {before.get(n)!r} -> {after.get(n)!r}"[:300] for n in changed))

    def assertBoardUntouched(self, before):
        self.assertUntouched(before, self.board, lock_file_allowed=True)

    def assertNoSecret(self, run):
        """No byte of the secret on the console or in a regular file of the
        board (a link the attacker planted leads to the secret itself,
        which the callers of assertUntouched see unchanged)."""
        self.assertNotIn(SECRET, run.output, f"the secret on the console: {run}")
        for folder, _, names in os.walk(self.board):
            for name in names:
                path = os.path.join(folder, name)
                if stat.S_ISREG(os.lstat(path).st_mode):
                    with open(path, "rb") as f:
                        self.assertNotIn(SECRET, f.read(), f"the secret in {path}")

    def assertNewPair(self, expected, folder=None, owner=None):
        folder = folder or self.board
        for name, data in zip(("TOPTEN.BBS", "TOPTEN.ANS"), expected):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, f"{path} does not hold the new bulletin")
            if owner is not None:
                self.assertEqual(os.stat(path).st_uid, owner.uid, f"{path} is not {owner.name}'s")


class LinkAttackTest(AttackTest):
    def test_bulletin_link_through_a_root_owned_link_is_refused(self):
        # B's link at a bulletin, through a link root owns, to root's script
        # (or to a file root would make in root's directory): a root-owned
        # link vouches for nothing.
        cases = [
            ("plain bulletin via /proc/self/../..", "TOPTEN.BBS", "/proc/self/../..{script}"),
            ("colour bulletin via /proc/self/../..", "TOPTEN.ANS", "/proc/self/../..{script}"),
            ("plain bulletin via /proc/self/root", "TOPTEN.BBS", "/proc/self/root{script}"),
            ("plain bulletin to root's own link", "TOPTEN.BBS", "{alias}"),
            ("plain bulletin to a root-only directory", "TOPTEN.BBS", "/proc/self/../..{hidden}"),
            ("plain bulletin to a new file in root's directory", "TOPTEN.BBS", "/proc/self/../..{new}"),
        ]
        for label, planted, target in cases:
            with self.subTest(label):
                self.new_site()
                self.lay_out_board()
                script = os.path.join(self.root_dir, "nightly.sh")
                self.write(script, b"#!/bin/sh\n# root's nightly job " + SECRET + b"\nexit 0\n", mode=0o700)
                os.symlink("nightly.sh", os.path.join(self.root_dir, "current"))
                hidden = os.path.join(self.secret_dir, "job.sh")
                self.write(hidden, b"#!/bin/sh\n# " + SECRET + b"\n", mode=0o700)
                where = target.format(script=script, alias=os.path.join(self.root_dir, "current"),
                                      hidden=hidden, new=os.path.join(self.root_dir, "cron-job"))
                self.as_board("rm", self.at(planted))
                self.as_board("ln", "-s", where, self.at(planted))
                roots, secret, board = (fingerprint(self.root_dir), fingerprint(self.secret_dir),
                                        fingerprint(self.board))
                run = self.run_kestrel()
                self.assertEqual(run.code, 255, run)
                self.assertUntouched(roots, self.root_dir)
                self.assertUntouched(secret, self.secret_dir)
                self.assertBoardUntouched(board)
                self.assertNoSecret(run)

    def test_directory_on_the_way_swapped_for_a_link_is_refused(self):
        # Line 4 names PUB\TOPTEN (or PUB\NEWS\TOPTEN); B swaps a directory
        # on the way for a link to V's directory, with or without V's pair.
        cases = [
            ("first directory to the victim's pair", b"PUB\\TOPTEN", "PUB", "{victim}", True),
            ("first directory to the victim's empty directory", b"PUB\\TOPTEN", "PUB", "{victim}",
             False),
            ("second directory to the victim's pair", b"PUB\\NEWS\\TOPTEN", "PUB/NEWS", "{victim}",
             True),
            ("first directory via /proc/self/root", b"PUB\\TOPTEN", "PUB", "/proc/self/root{victim}",
             True),
        ]
        for label, name, swapped, target, victim_pair in cases:
            with self.subTest(label):
                self.new_site()
                self.lay_out_board(bulletin_name=name, pair_in=swapped)
                if victim_pair:
                    self.write(os.path.join(self.victim, "TOPTEN.BBS"), b"V's own plain bulletin\r\n",
                               self.victim_account)
                    self.write(os.path.join(self.victim, "TOPTEN.ANS"), b"V's own colour bulletin\r\n",
                               self.victim_account)
                self.as_board("mv", self.at(swapped), self.at(swapped + ".real"))
                self.as_board("ln", "-s", target.format(victim=self.victim), self.at(swapped))
                victim, board = fingerprint(self.victim), fingerprint(self.board)
                run = self.run_kestrel()
                self.assertEqual(run.code, 255, run)
                self.assertUntouched(victim, self.victim)
                self.assertBoardUntouched(board)
                self.assertNoSecret(run)

    def test_input_links_to_root_only_files_are_refused(self):
        # The user file (or its directory, or KESTREL.CFG) made a link to a
        # root-only file whose bytes would show in the bulletins, in the
        # "Overflow" message or in the message about a bad bulletin name.
        secret_callers = b"".join(record(*c) for c in [(SECRET, 900, 9, 9), (b"Ann", 1, 1, 1)])
        overflowing = record(SECRET, 2**31 - 1, 2**31 - 1, 2**31 - 1)
        secret_configuration = configuration(OPERATOR, b"", b"bbs", SECRET + b".X", WEIGHTS)
        cases = [
            ("user file to a root-only file", "bbs/MWORK/USERS.DAT", "{file}", secret_callers),
            ("user file via /proc/self/../..", "bbs/MWORK/USERS.DAT", "/proc/self/../..{file}",
             secret_callers),
            ("user file whose caller overflows", "bbs/MWORK/USERS.DAT", "{file}", overflowing),
            ("user file's directory to a root-only directory", "bbs/MWORK", "{folder}", secret_callers),
            ("configuration to a root-only file", "KESTREL.CFG", "{file}", secret_configuration),
        ]
        for label, planted, target, content in cases:
            with self.subTest(label):
                self.new_site()
                self.lay_out_board()
                os.mkdir(os.path.join(self.secret_dir, "mwork"), 0o700)
                secret_file = os.path.join(self.secret_dir, "mwork", "USERS.DAT")
                self.write(secret_file, content, mode=0o600)
                if os.path.isdir(self.at(planted)):
                    self.as_board("rm", "-r", self.at(planted))
                else:
                    self.as_board("rm", self.at(planted))
                where = target.format(file=secret_file, folder=os.path.dirname(secret_file))
                self.as_board("ln", "-s", where, self.at(planted))
                secret, board = fingerprint(self.secret_dir), fingerprint(self.board)
                run = self.run_kestrel()
                self.assertIn(run.code, (1, 255), run)
                self.assertNoSecret(run)
                self.assertUntouched(secret, self.secret_dir)
                self.assertBoardUntouched(board)


# Run as V: holds every lock V can take on the board directory and on each
# entry in it that V may open for reading, then waits for its stdin to end.
HOLDER = r"""
import fcntl, os, sys
held = []
for path in sys.argv[1:]:
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        continue
    for name, take in (("flock", lambda: fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)),
                       ("read lock", lambda: fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB))):
        try:
            take()
            held.append(name + " " + os.path.basename(path))
        except OSError:
            pass
print(";".join(held), flush=True)
sys.stdin.read()
"""


class LockAttackTest(AttackTest):
    def test_a_user_who_may_only_read_cannot_block_the_run(self):
        # Before any run (no lock file yet) and after one (the lock file is
        # there for V to try).
        for earlier_run in (False, True):
            with self.subTest(earlier_run=earlier_run):
                self.new_site()
                expected = self.lay_out_board()
                if earlier_run:
                    self.assertEqual(self.run_kestrel().code, 0)
                    self.write(self.at("TOPTEN.BBS"), OLD_PLAIN, self.board_account)
                    self.write(self.at("TOPTEN.ANS"), OLD_COLOUR, self.board_account)
                paths = [self.board] + [self.at(n) for n in sorted(os.listdir(self.board))]
                holder = accounts.spawn([PYTHON, "-c", HOLDER] + paths, self.victim_account,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                self.addCleanup(holder.kill)
                held = holder.stdout.readline().decode().strip()
                self.assertIn("flock board", held, "V could not even take the directory's flock")
                run = self.run_kestrel(timeout=NOT_BLOCKED_S + 1)
                holder.stdin.close()
                holder.wait()
                holder.stdout.close()
                self.assertEqual(run.code, 0, f"{run}; V held {held}")
                self.assertLess(run.seconds, NOT_BLOCKED_S, f"V's locks ({held}) held up the run")
                self.assertNewPair(expected)


# Tries a flock and an fcntl write lock; prints what each gave.
PROBE_LOCKS = r"""
import errno, fcntl, os
directory, file = os.open(".", os.O_RDONLY), os.open("probe", os.O_RDWR | os.O_CREAT)
for take in (lambda: fcntl.flock(directory, fcntl.LOCK_EX), lambda: fcntl.lockf(file, fcntl.LOCK_EX)):
    try:
        take()
        print("locked")
    except OSError as error:
        print(errno.errorcode[error.errno])
"""
# The launcher that takes the locks away (tests/pair/no_locks.cc).
NO_LOCKS = os.environ.get("KESTREL_NO_LOCKS", "")


class UnlockedRunsTest(AttackTest):
    ROUNDS = 40

    def test_two_boards_without_locks_never_mix_or_remove_each_others_files(self):
        if not NO_LOCKS:
            self.skipTest("no seccomp launcher in this build")
        # The launcher really takes the locks away.
        probe = subprocess.run([NO_LOCKS, sys.executable, "-c", PROBE_LOCKS], cwd=self.board,
                               capture_output=True, text=True)
        self.assertEqual(probe.stdout.split(), ["ENOLCK", "ENOLCK"], probe)
        # Two boards of B whose line 4 names one shared directory.
        shared = self.folder("shared", self.board_account, 0o755)
        boards = []
        for name, callers in (("a", [(b"Alice", 10, 1, 1), (b"Bert", 20, 2, 2)]),
                              ("b", [(b"Carol", 30, 3, 3), (b"Dave", 40, 4, 4), (b"Eve", 5, 5, 5)])):
            folder = self.folder(name, self.board_account, 0o755)
            self.write(os.path.join(folder, "KESTREL.CFG"),
                       configuration(OPERATOR, b"", b"bbs", dos(shared) + b"\\TOPTEN", WEIGHTS))
            os.makedirs(os.path.join(folder, "bbs", "MWORK"))
            self.write(os.path.join(folder, "bbs", "MWORK", "USERS.DAT"),
                       b"".join(record(*c) for c in callers))
            chown_tree(folder, self.board_account)
            boards.append((folder, bulletins(OPERATOR, WEIGHTS, callers)))
        with self.subTest("a run alone"):
            alone = self.run_kestrel(cwd=boards[0][0], launcher=[NO_LOCKS])
            self.assertEqual(alone.code, 0, f"a run alone without locks: {alone}")
        mixed, missing, failed = 0, 0, []
        for _ in range(self.ROUNDS):
            processes = [accounts.spawn([NO_LOCKS] + COMMAND, cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                         for folder, _ in boards]
            for process in processes:
                output, _ = process.communicate(timeout=30)
                if process.returncode != 0:
                    failed.append(f"exit {process.returncode}: {output.decode(errors='replace')!r}")
            pair = []
            for name in ("TOPTEN.BBS", "TOPTEN.ANS"):
                try:
                    with open(os.path.join(shared, name), "rb") as f:
                        pair.append(f.read())
                except FileNotFoundError:
                    pair.append(None)
            if pair == [None, None]:
                missing += 1
            elif tuple(pair) not in [expected for _, expected in boards]:
                mixed += 1
        left = sorted(n for n in os.listdir(shared)
                      if n not in ("TOPTEN.BBS", "TOPTEN.ANS") and not n.startswith(LOCK_FILE))
        self.assertEqual((mixed, missing, len(failed), left), (0, 0, 0, []),
                         f"{self.ROUNDS} unlocked rounds: {mixed} mixed pairs, {missing} without a pair, "
                         f"{len(failed)} failed runs "
                         f"(first: {failed[:1]}), left {left}")


class LeftoverAttackTest(AttackTest):
    def test_entries_planted_under_leftover_names_are_left_alone(self):
        # The pair in a shared directory (B's, world-writable and sticky);
        # what V or B plants there under a leftover's name is not Kestrel's.
        names = [".TOPTEN.BBS.kestrel-aaaaaaaa", ".TOPTEN.BBS.kestrel-new-aaaaaaaa",
                 ".TOPTEN.ANS.kestrel-old-aaaaaaaa"]

        def regular(path, account):
            self.write(path, b"planted\n", account, 0o644)

        def directory(path, account):
            os.mkdir(path)
            self.write(os.path.join(path, "inside"), b"kept\n", account)
            os.lchown(path, account.uid, account.gid)

        def fifo(path, account):
            os.mkfifo(path)
            os.lchown(path, account.uid, account.gid)

        def link(path, account):
            os.symlink(os.path.join(self.victim, "notes"), path)
            os.lchown(path, account.uid, account.gid)

        kinds = [("V's regular file", regular, self.victim_account),
                 ("V's directory", directory, self.victim_account),
                 ("root's regular file", regular, ROOT),
                 ("B's directory", directory, self.board_account),
                 ("B's FIFO", fifo, self.board_account),
                 ("B's link to V's file", link, self.board_account)]
        for label, plant, account in kinds:
            for name in names:
                with self.subTest(label, name=name):
                    self.new_site()
                    expected = self.lay_out_board(bulletin_name=b"PUB\\TOPTEN", pair_in="PUB")
                    os.chmod(self.at("PUB"), 0o1777)
                    self.write(os.path.join(self.victim, "notes"), b"V's notes\n", self.victim_account)
                    plant(self.at("PUB", name), account)
                    planted, victim = fingerprint(self.at("PUB", name)), fingerprint(self.victim)
                    run = self.run_kestrel()
                    self.assertEqual(run.code, 0, run)
                    self.assertNewPair(expected, self.at("PUB"))
                    self.assertUntouched(planted, self.at("PUB", name))
                    self.assertUntouched(victim, self.victim)
                    self.assertEqual(sorted(set(os.listdir(self.at("PUB"))) - {LOCK_FILE}),
                                     sorted([name, "TOPTEN.ANS", "TOPTEN.BBS"]))


class SameFileTest(AttackTest):
    def test_two_bulletin_names_for_one_file_are_an_error_stop(self):
        cases = [
            ("colour bulletin a link to the plain one", [["ln", "-sf", "TOPTEN.BBS", "TOPTEN.ANS"]]),
            ("plain bulletin a link to the colour one", [["ln", "-sf", "TOPTEN.ANS", "TOPTEN.BBS"]]),
            ("colour bulletin a hard link to the plain one", [["ln", "-f", "TOPTEN.BBS", "TOPTEN.ANS"]]),
            ("both links to a third file", [["mkdir", "pub"], ["cp", "TOPTEN.BBS", "pub/both.txt"],
                                            ["ln", "-sf", "pub/both.txt", "TOPTEN.BBS"],
                                            ["ln", "-sf", "pub/both.txt", "TOPTEN.ANS"]]),
        ]
        for label, commands in cases:
            with self.subTest(label):
                self.new_site()
                self.lay_out_board()
                for command in commands:
                    self.as_board(*command)
                board = fingerprint(self.board)
                run = self.run_kestrel()
                self.assertEqual(run.code, 255, run)
                self.assertBoardUntouched(board)


class NulConfigurationTest(AttackTest):
    def test_termination_ends_the_read_of_a_huge_nul_configuration(self):
        # B's configuration becomes 64 GB of NUL bytes, a sparse file.
        self.lay_out_board()
        self.as_board("truncate", "-s", "0", self.at("KESTREL.CFG"))
        self.as_board("truncate", "-s", "64G", self.at("KESTREL.CFG"))
        if os.stat(self.at("KESTREL.CFG")).st_blocks > 8:
            self.skipTest("this file system does not keep files sparse")
        board = fingerprint(self.board)
        process = accounts.spawn(COMMAND, cwd=self.board, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        time.sleep(0.3)
        if process.poll() is not None:
            self.fail(f"the run ended before the signal: exit {process.returncode}, "
                      f"{process.communicate()[0]!r}")
        process.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        try:
            output, _ = process.communicate(timeout=2)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("SIGTERM did not end the read of the NUL configuration within 2 s")
        self.assertEqual(process.returncode, 128 + signal.SIGTERM, output)
        self.assertLess(time.monotonic() - sent, 2)
        self.assertBoardUntouched(board)


class OwnBoardTest(AttackTest):
    """What the rules must still allow."""

    def test_the_board_accounts_own_links_are_followed(self):
        # (label, line 4, folder of the old pair, what B does, file that
        # gets the plain and the colour bulletin)
        cases = [
            ("plain bulletin a link to its own file", b"TOPTEN", ".",
             [["mkdir", "pub"], ["touch", "pub/plain.txt"], ["ln", "-sf", "pub/plain.txt", "TOPTEN.BBS"]],
             ("pub/plain.txt", "TOPTEN.ANS")),
            ("colour bulletin an absolute link to its own file", b"TOPTEN", ".",
             [["mkdir", "pub"], ["touch", "pub/colour.txt"],
              ["ln", "-sf", "{board}/pub/colour.txt", "TOPTEN.ANS"]],
             ("TOPTEN.BBS", "pub/colour.txt")),
            ("directory on the way a link to its own directory", b"PUB\\TOPTEN", "real",
             [["ln", "-s", "real", "PUB"]], ("real/TOPTEN.BBS", "real/TOPTEN.ANS")),
            ("user file a link to its own file", b"TOPTEN", ".",
             [["mv", "bbs/MWORK/USERS.DAT", "users.dat"],
              ["ln", "-s", "../../users.dat", "bbs/MWORK/USERS.DAT"]],
             ("TOPTEN.BBS", "TOPTEN.ANS")),
        ]
        for label, name, pair_in, commands, written in cases:
            with self.subTest(label):
                self.new_site()
                expected = self.lay_out_board(bulletin_name=name, pair_in=pair_in)
                for command in commands:
                    self.as_board(*(a.format(board=self.board) for a in command))
                links = {n: v for n, v in fingerprint(self.board).items() if v[0] == "link"}
                run = self.run_kestrel()
                self.assertEqual(run.code, 0, run)
                for path, data in zip(written, expected):
                    with open(self.at(path), "rb") as f:
                        self.assertEqual(f.read(), data, path)
                    self.assertEqual(os.stat(self.at(path)).st_uid, self.board_account.uid, path)
                after = fingerprint(self.board)
                for link, seen in links.items():
                    self.assertEqual(after.get(link), seen, "the link stays as it was")

    def test_a_root_run_writes_the_board_accounts_pair(self):
        # The new pair belongs to the board account, also where earlier root
        # runs left a root-owned pair in the board's directory.
        for old_owner in ("none", "board", "root"):
            with self.subTest(old_pair=old_owner):
                self.new_site()
                expected = self.lay_out_board(old_pair=old_owner != "none")
                if old_owner == "root":
                    for name in ("TOPTEN.BBS", "TOPTEN.ANS"):
                        os.chown(self.at(name), 0, 0)
                run = self.run_kestrel()
                self.assertEqual(run.code, 0, run)
                self.assertNewPair(expected, owner=self.board_account)

    def test_a_board_of_two_owners_other_than_root_is_a_fatal_stop(self):
        # B drops a board into V's shared directory (world-writable, sticky):
        # whose rights the run would take is unclear, so it takes none.
        os.chmod(self.victim, 0o1777)
        self.write(os.path.join(self.victim, "KESTREL.CFG"),
                   configuration(OPERATOR, b"", b"bbs", b"TOPTEN", WEIGHTS), self.board_account)
        os.makedirs(os.path.join(self.victim, "bbs", "MWORK"))
        self.write(os.path.join(self.victim, "bbs", "MWORK", "USERS.DAT"),
                   b"".join(record(*c) for c in CALLERS))
        chown_tree(os.path.join(self.victim, "bbs"), self.board_account)
        victim = fingerprint(self.victim)
        run = self.run_kestrel(cwd=self.victim)
        self.assertEqual(run.code, 1, run)
        for account in (self.board_account, self.victim_account):
            self.assertIn(account.name.encode(), run.output, "the stop names both owners")
        self.assertUntouched(victim, self.victim)

    def test_a_root_owned_board_still_runs_as_root(self):
        # Root's own link on its own board is followed too.
        expected = self.lay_out_board(bulletin_name=b"NEWS\\TOPTEN", pair_in="PUB", root_owned=True)
        os.symlink("PUB", self.at("NEWS"))
        run = self.run_kestrel()
        self.assertEqual(run.code, 0, run)
        self.assertNewPair(expected, self.at("PUB"), owner=ROOT)


if __name__ == "__main__":
    unittest.main()
