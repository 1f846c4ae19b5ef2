"""Throwaway user accounts for tests that run as root and need other users:
a board's own account, a victim, an attacker.

Every account is named PREFIX + random letters and carries a comment that
names the process that made it, so a later run removes only accounts that a
finished run left behind, never those of a suite still running beside it.
Processes started through spawn() are ended and reaped before the accounts
go, because userdel refuses a user who still runs something; the accounts
go when the suite ends (remove_all, also from atexit), a failed test or an
interrupted run included."""
import atexit
import os
import pwd
import re
import secrets
import subprocess
import time

PREFIX = "kst"
# The comment of every account made here; the pid is the maker's.
MARK = "kestrel throwaway account, pid "
NAME_SHAPE = re.compile(PREFIX + r"[0-9a-f]{8}[a-z]$")
USERADD = "/usr/sbin/useradd"
USERDEL = "/usr/sbin/userdel"
NOLOGIN = "/usr/sbin/nologin"


class Account:
    """A user made here: its name and its passwd uid and gid."""

    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.name = name
        self.uid = entry.pw_uid
        self.gid = entry.pw_gid

    def __repr__(self):
        return f"{self.name} ({self.uid}:{self.gid})"


_made = []
_children = []


def unavailable():
    """Why accounts cannot be made here, or "" when they can."""
    if os.name != "posix":
        return "throwaway accounts need a POSIX system"
    if os.geteuid() != 0:
        return f"throwaway accounts need root (running as uid {os.geteuid()})"
    for tool in (USERADD, USERDEL):
        if not os.access(tool, os.X_OK):
            return f"throwaway accounts need {tool} (shadow utilities)"
    return ""


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _shadow_tool(arguments):
    """Runs useradd or userdel, trying again while another one holds the
    passwd lock (suites running side by side)."""
    for attempt in range(50):
        done = subprocess.run(arguments, capture_output=True, text=True)
        if done.returncode == 0:
            return
        if "lock" not in done.stderr.lower() or attempt == 49:
            raise RuntimeError(f"{' '.join(arguments)} failed ({done.returncode}): {done.stderr.strip()}")
        time.sleep(0.05)


def _delete(name):
    _shadow_tool([USERDEL, name])
    # userdel leaves the user's group when another user has it as a
    # supplementary group; a group of the account's name is ours alone.
    subprocess.run(["groupdel", name], capture_output=True)


def remove_stale():
    """Removes the accounts of this prefix that a finished run left."""
    for entry in pwd.getpwall():
        if not NAME_SHAPE.match(entry.pw_name) or not entry.pw_gecos.startswith(MARK):
            continue
        try:
            maker = int(entry.pw_gecos[len(MARK):])
        except ValueError:
            continue
        if maker != os.getpid() and not _alive(maker):
            _delete(entry.pw_name)


def make(role):
    """A new account whose name ends with the letter role."""
    if not _made:
        remove_stale()
        atexit.register(remove_all)
    name = PREFIX + secrets.token_hex(4) + role
    _shadow_tool([USERADD, "--no-create-home", "--shell", NOLOGIN, "--user-group",
                  "--comment", MARK + str(os.getpid()), name])
    _made.append(name)
    return Account(name)


def spawn(arguments, account=None, **popen_arguments):
    """Starts a process, as the account (its passwd group, no supplementary
    groups) when one is given, and keeps it to end before the accounts go."""
    if account is not None:
        popen_arguments.update(user=account.uid, group=account.gid, extra_groups=[])
    process = subprocess.Popen(arguments, **popen_arguments)
    _children.append(process)
    return process


def run_as(account, arguments, cwd=None):
    """Runs a command as the account to its end; fails unless it exits 0."""
    process = spawn(arguments, account, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
    out, err = process.communicate(timeout=30)
    if process.returncode != 0:
        raise RuntimeError(f"{arguments} as {account.name} exited {process.returncode}: "
                           f"{(out + err).decode(errors='replace').strip()}")
    return out


def end_children():
    """Kills and reaps every process spawn() started that still runs."""
    while _children:
        process = _children.pop()
        if process.poll() is None:
            process.kill()
        process.wait()
        for pipe in (process.stdin, process.stdout, process.stderr):
            if pipe:
                pipe.close()


def remove_all():
    """Ends the children, then removes every account made here."""
    end_children()
    while _made:
        name = _made.pop()
        try:
            _delete(name)
        except RuntimeError:
            # The next run's remove_stale takes it once this process is gone.
            pass
