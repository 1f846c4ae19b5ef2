"""Runs as root on boards that other users own, as root's crontab would.

Started as root, Kestrel becomes the owner of KESTREL.CFG and of its
directory before it opens a file: the bulletins it writes belong to that
user, a file only root's group may read stays closed to it, the user's own
groups open what they open, and bulletins that earlier runs as root left
behind are still replaced. A board whose two entries belong to two
different users is a fatal stop; a board root owns is run as root.

Throwaway accounts and a group are made for the tests, named with a prefix
of their own short enough for the fatal stop's line to fit the screen, and
removed when the tests end; any left by a run that died go at the next
start. A lock file keeps two runs of these tests (from two build
directories) from using the accounts at once. The whole file is skipped
when not root, under an emulator (qemu-user's process is not the
program's), for a Windows build, and for a sanitizer build (found by the
AddressSanitizer runtime's entry point, __asan_init, among the binary's
bytes)."""
import atexit
import fcntl
import grp
import os
import pwd
import shutil
import stat
import subprocess
import unittest

from harness import BINARY, COMMAND, EMULATOR, WINDOWS, BoardTest

BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"
PREFIX = "kestid-"
LOCK = "/tmp/kestrel-identity-tests.lock"
OLD_PLAIN = b"@MOREOFF@\r\nlast night's plain bulletin\r\n"
OLD_COLOUR = b"@MOREOFF@\r\n\x1b[31mlast night's colour bulletin\r\n"

USER_A = PREFIX + "a"
USER_B = PREFIX + "b"
GROUP_C = PREFIX + "c"  # a supplementary group of USER_A's
held = {"lock": None}


def sanitizer_build():
    with open(BINARY, "rb") as f:
        return b"__asan_init" in f.read()


def skip_reason():
    if WINDOWS:
        return "a Windows build: no change of identity there"
    if EMULATOR:
        return "under an emulator the process that changes identity is the emulator's"
    if os.geteuid() != 0:
        return f"changing identity needs root; running as uid {os.geteuid()}"
    if any(shutil.which(tool) is None for tool in ("useradd", "userdel", "groupadd", "groupdel")):
        return "needs useradd, userdel, groupadd and groupdel (passwd package)"
    if sanitizer_build():
        return "a sanitizer build: its runtime is not made to change identity"
    return None


def remove_accounts():
    """Removes every account and group of the prefix: this run's, and any
    that a run which died left behind."""
    for entry in pwd.getpwall():
        if entry.pw_name.startswith(PREFIX):
            subprocess.run(["userdel", entry.pw_name], check=False, capture_output=True)
    for entry in grp.getgrall():
        if entry.gr_name.startswith(PREFIX):
            subprocess.run(["groupdel", entry.gr_name], check=False, capture_output=True)


def release():
    """Removes the accounts and lets the next run of these tests have them."""
    if held["lock"] is None:
        return
    remove_accounts()
    os.close(held["lock"])
    held["lock"] = None


def setUpModule():
    reason = skip_reason()
    if reason:
        raise unittest.SkipTest(reason)
    held["lock"] = os.open(LOCK, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    fcntl.flock(held["lock"], fcntl.LOCK_EX)
    atexit.register(release)  # should tearDownModule not be reached
    remove_accounts()
    subprocess.run(["groupadd", GROUP_C], check=True, capture_output=True)
    for name, extra in ((USER_A, ["--groups", GROUP_C]), (USER_B, [])):
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group",
                        *extra, name], check=True, capture_output=True)


def tearDownModule():
    # Every run of the program has ended by now: each one is waited for.
    release()


def ids(name):
    entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


def unknown_id(after=60999):
    """A number that is neither a user's nor a group's."""
    number = after + 1
    while True:
        try:
            pwd.getpwuid(number)
        except KeyError:
            try:
                grp.getgrgid(number)
            except KeyError:
                return number
        number += 1


class IdentityTest(BoardTest):
    def lay_out(self, owner, group, old_pair=None):
        """The golden board of 25 callers, every entry (the directory
        itself included) given to owner and group, with an old pair of
        old_pair's (owner, group, mode) when given; returns the expected
        (.BBS, .ANS) bytes."""
        expected = self.board.lay_out_golden(25)
        for folder, dirs, names in os.walk(self.board.root):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + names]:
                os.lchown(name, owner, group)
        if old_pair:
            for name, data in (("TOPTEN.BBS", OLD_PLAIN), ("TOPTEN.ANS", OLD_COLOUR)):
                self.board.write(name, data)
                os.lchown(self.board.path(name), old_pair[0], old_pair[1])
                os.chmod(self.board.path(name), old_pair[2])
        return expected

    def give(self, relative, owner, group, mode=None):
        os.lchown(self.board.path(relative), owner, group)
        if mode is not None:
            os.chmod(self.board.path(relative), mode)

    def run_as_root(self):
        """(exit code, final screen lines) of a run started as root, stdout
        a pipe."""
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        done = subprocess.run(COMMAND, cwd=self.board.root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, timeout=30)
        return done.returncode, done.stdout.decode("utf-8").splitlines()

    def owner(self, relative):
        info = os.lstat(self.board.path(relative))
        return info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)

    def listing(self):
        return sorted(os.listdir(self.board.root))

    def assertBulletinsOf(self, code, lines, expected, user, group, mode=0o644):
        """A complete run whose new pair is expected and belongs to user
        and group with the mode, and nothing else new beside it."""
        self.assertEqual(code, 0, lines)
        self.assertEqual((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")), expected)
        for name in ("TOPTEN.BBS", "TOPTEN.ANS"):
            self.assertEqual(self.owner(name), (user, group, mode), name)
        # The pair's lock file, kept beside it, is the running user's too.
        self.assertEqual(self.listing(),
                         [".TOPTEN.kestrel-lock", "KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"])
        self.assertEqual(self.owner(".TOPTEN.kestrel-lock")[:2], (user, group))

    def test_a_users_board_is_run_as_that_user_with_its_groups(self):
        a_user, a_group = ids(USER_A)
        c_group = grp.getgrnam(GROUP_C).gr_gid
        # (label, group and mode of the user file, exit code, last line)
        cases = [
            ("the board's own files", a_group, 0o644, 0, None),
            ("user file only the user's other group may read", c_group, 0o640, 0, None),
            # Root's group is root's primary one, and its only one here: a run
            # that kept either reads this file.
            ("user file only root's group may read", 0, 0o640,
             255, "Permission denied while opening bbs\\mwork\\users.dat"),
        ]
        for label, group, mode, code, message in cases:
            with self.subTest(label):
                self.new_board()
                expected = self.lay_out(a_user, a_group)
                self.give("bbs/MWORK/USERS.DAT", 0, group, mode)
                code_seen, lines = self.run_as_root()
                if code == 0:
                    self.assertBulletinsOf(code_seen, lines, expected, a_user, a_group)
                else:
                    self.assertEqual(code_seen, code, lines)
                    self.assertEqual(lines[-1], message)
                    self.assertEqual(self.listing(), ["KESTREL.CFG", "bbs"])

    def test_a_user_without_passwd_entry_runs_with_the_directorys_group(self):
        user = unknown_id()
        group = unknown_id(user)
        expected = self.lay_out(user, group)
        self.give("bbs/MWORK/USERS.DAT", 0, group, 0o640)
        code, lines = self.run_as_root()
        self.assertBulletinsOf(code, lines, expected, user, group)

    def test_two_owners_are_a_fatal_stop_that_changes_nothing(self):
        a_user, a_group = ids(USER_A)
        b_user, b_group = ids(USER_B)
        # (label, configuration's name on the disk, its owner, the directory's)
        cases = [
            ("configuration of another user", "KESTREL.CFG", (b_user, b_group), (a_user, a_group),
             f"KESTREL.CFG belongs to {USER_B}, its directory to {USER_A}: run as one of them"),
            ("found in another letter case", "kestrel.cfg", (a_user, a_group), (b_user, b_group),
             f"kestrel.cfg belongs to {USER_A}, its directory to {USER_B}: run as one of them"),
        ]
        for label, name, cfg_owner, dir_owner, message in cases:
            with self.subTest(label):
                self.new_board()
                self.lay_out(*dir_owner, old_pair=(*dir_owner, 0o644))
                if name != "KESTREL.CFG":
                    os.rename(self.board.path("KESTREL.CFG"), self.board.path(name))
                self.give(name, *cfg_owner)
                before = self.board.snapshot()
                code, lines = self.run_as_root()
                self.assertEqual(code, 1, lines)
                self.assertEqual(lines, [BANNER, message])
                self.assertUnchangedExcept(before)
                self.assertEqual(self.owner("TOPTEN.BBS"), (*dir_owner, 0o644))

    def test_a_board_root_owns_is_run_as_root(self):
        expected = self.lay_out(0, 0)
        self.give("bbs/MWORK/USERS.DAT", 0, 0, 0o600)  # root alone may read it
        code, lines = self.run_as_root()
        self.assertBulletinsOf(code, lines, expected, 0, 0)

    def test_bulletins_left_by_runs_as_root_are_replaced(self):
        a_user, a_group = ids(USER_A)
        # (label, the old pair's owner, group and mode, exit code, last line)
        cases = [
            ("root's pair, readable", (0, 0, 0o644), 0, None),
            ("root's pair, its group's", (0, 0, 0o664), 0, None),
            # The board's own read-only bulletin is still not replaced.
            ("the user's own read-only pair", (a_user, a_group, 0o444),
             255, "Permission denied while creating TOPTEN.BBS"),
        ]
        for label, old_pair, code, message in cases:
            with self.subTest(label):
                self.new_board()
                expected = self.lay_out(a_user, a_group, old_pair=old_pair)
                code_seen, lines = self.run_as_root()
                if code == 0:
                    self.assertBulletinsOf(code_seen, lines, expected, a_user, a_group,
                                           mode=old_pair[2])
                else:
                    self.assertEqual(code_seen, code, lines)
                    self.assertEqual(lines[-1], message)
                    self.assertEqual(self.board.read("TOPTEN.BBS"), OLD_PLAIN)
                    self.assertEqual(self.board.read("TOPTEN.ANS"), OLD_COLOUR)
                    self.assertEqual(self.owner("TOPTEN.BBS"), old_pair)
                    self.assertEqual(self.listing(), ["KESTREL.CFG", "TOPTEN.ANS", "TOPTEN.BBS", "bbs"])


if __name__ == "__main__":
    unittest.main()
