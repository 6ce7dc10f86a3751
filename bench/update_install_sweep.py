#!/usr/bin/env python3
"""Fault sweep of the update installation, run by hand through update-install-sweep.sh (not by CI).

Each case builds a scratch launcher folder from a build's binaries, runs the update installer or a
start of the launcher under strace with one injected fault, then starts the launcher twice without
faults and checks the folder after each start.

  update_install_sweep.py cases  <build> <work>          the case list (one spec a line)
  update_install_sweep.py run    <build> <work> <spec>…  cases one after another; findings to <work>/results
  update_install_sweep.py report <work> <command>        the summary table; failing cases to a log,
                                                         each with <command> (SPEC: its spec)
  update_install_sweep.py show   <build> <work> <spec>   one case, its folder kept and every check shown

A spec is scenario/state/syscall/mode/N:
  install/confirm/...      the installer run end to end, the new launcher confirming its start
  install/noconfirm/...    the same, the new launcher ending at once (the installer rolls back)
  start/<state>/...        a start of the launcher settling a state left by the installer stopped at
                           its step k (<variant>@k) or by a rollback that could not put a file back
                           (kept); the state is made anew for each case
  reinstall/<state>/<old|new>/<anew|inplace>/0
                           that state, then a setup of one version over the launcher folder (each
                           file written anew, or over the target in place), then the two starts
mode is EIO, EMFILE or ENOSPC (the N-th call fails), the same with + (the N-th and every later
call fails) or KILL (the process is killed at the N-th call).
"""

import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

SYSCALLS = ["openat", "write", "fsync", "fdatasync", "rename", "renameat2", "link", "linkat",
            "mkdir", "mkdirat", "unlink", "unlinkat"]
# The errors each call can meet in earnest (SWEEP_ALL_ERRORS=1: every error at every call).
ERRORS = {"openat": ["EIO", "EMFILE", "ENOSPC"], "unlink": ["EIO"], "unlinkat": ["EIO"]}
DEFAULT_ERRORS = ["EIO", "ENOSPC"]


def modes_of(name):
    errors = ["EIO", "EMFILE", "ENOSPC"] if os.environ.get("SWEEP_ALL_ERRORS") == "1" else ERRORS.get(name, DEFAULT_ERRORS)
    return [m for e in errors for m in (e, e + "+")] + ["KILL"]


STAGE_NAME = "stable-1.0.2-2026110101"
ARCHIVE = "update-archive/1766000000000"
PENDING_TEXT = "Update installation started"
TRAILER = b"\nupdate 1.0.2\n"
WINDOW_PART_BYTES = 200_000
TIMEOUT = 180
# Retries of the installer and of a start pause 500 ms each; the pauses are skipped (the sleep
# returns at once) so that a fault that stays does not hold a case for many seconds.
NO_SLEEP = ["-e", "inject=clock_nanosleep,nanosleep:retval=0"]

# Texts that claim what a folder holds.
CLAIMS_RESTORED = re.compile(r"were restored|was preserved")
CLAIMS_NOTHING_CHANGED = re.compile(r"before any launcher file changed|nothing changed", re.I)
CLAIMS_CHANGED_SINCE = re.compile(r"changed since")


def binaries(build):
    build = Path(build)
    found = {
        "launcher": build / "velmora-launcher",
        "window": build / "velmora-launcher-window.so",
        "installer": build / "velmora-update-installer",
        "stand_in": build / "tests/helpers/updated_launcher",
    }
    for name, path in found.items():
        if not path.is_file():
            sys.exit(f"update-install-sweep: {path} is missing (build with -DVELMORA_TESTS=ON)")
    return found


def file_sets(bins):
    """The launcher folder's files before (the build's, None: not there) and after the update."""
    old = {
        "velmora-launcher": bins["launcher"],
        "velmora-launcher-window.so": bins["window"],
        "lib/new.txt": None,
        "velmora-update-installer": bins["installer"],
    }
    with open(bins["window"], "rb") as window:
        window_start = window.read(WINDOW_PART_BYTES)
    new = {
        # The updated launcher is the tests' stand-in: it confirms its start, or with a file
        # "exit-at-once" in its folder ends at once.
        "velmora-launcher": bins["stand_in"].read_bytes(),
        # The start of the window part (the whole is some 50 MB: some 750 writes to sweep).
        "velmora-launcher-window.so": window_start + TRAILER,
        "lib/new.txt": b"new file\n",
        "velmora-update-installer": bins["installer"].read_bytes() + TRAILER,
    }
    return old, new


def identity(path):
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return None
    return (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)


def digest_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            digest.update(block)
    return digest.hexdigest()


def old_digests(old, work):
    """The digests of the old files, worked out once per work folder and build (the window part
    is large)."""
    cache = Path(work) / "old-digests.json"
    key = {r: [str(p.resolve()), p.stat().st_size, p.stat().st_mtime_ns] if p else None for r, p in old.items()}
    if cache.exists():
        cached = json.loads(cache.read_text())
        if cached.get("key") == key:
            return cached["digests"]
    digests = {r: digest_of(p) if p else None for r, p in old.items()}
    staged = cache.with_suffix(f".{os.getpid()}")
    staged.write_text(json.dumps({"key": key, "digests": digests}))
    staged.replace(cache)
    return digests


class Case:
    def __init__(self, build, root, work):
        self.bins = binaries(build)
        self.old, self.new = file_sets(self.bins)
        self.old_digest = old_digests(self.old, work)
        self.new_digest = {r: hashlib.sha256(c).hexdigest() for r, c in self.new.items()}
        self.made = {}
        self.root = Path(root)
        self.app = self.root / "app"
        self.data = self.root / "data"
        self.stage = self.data / "updates" / STAGE_NAME
        self.home = self.root / "home"
        self.starter = self.root / "starter" / "velmora-launcher"

    def target(self, relative):
        return self.app / relative

    # The folder as the launcher leaves it when it starts the installer.
    def make(self, confirm):
        if self.root.exists():
            shutil.rmtree(self.root)
        self.stage.mkdir(parents=True)
        self.home.mkdir()
        self.starter.parent.mkdir()
        # A start without the window part: it settles installations, then ends.
        shutil.copy2(self.bins["launcher"], self.starter)
        self.app.mkdir()
        for relative, source in self.old.items():
            if source is not None:
                shutil.copyfile(source, self.target(relative))
                os.chmod(self.target(relative), 0o755 if relative != "velmora-launcher-window.so" else 0o644)
                self.made[relative] = identity(self.target(relative))
        if not confirm:
            (self.app / "exit-at-once").write_bytes(b"")
        entries = []
        for relative, content in self.new.items():
            source = self.stage / relative
            self.write(source, content, 0o644)
            entries.append({"backup": str(self.app / ARCHIVE / relative), "sha256": self.new_digest[relative],
                            "source": str(source), "target": str(self.target(relative))})
        shutil.copy2(self.bins["installer"], self.stage / "install-runner")
        self.plan_entries = entries
        self.plan_pid = None
        (self.stage / "install.lock").write_bytes(b"")
        (self.stage / "install-pending.txt").write_text(PENDING_TEXT)

    def write_plan(self, pid):
        plan = {"dataDirectory": str(self.data), "entries": self.plan_entries, "exe": str(self.target("velmora-launcher")),
                "notify": True, "pid": pid}
        (self.stage / "install-plan.json").write_text(json.dumps(plan, indent=2))

    @staticmethod
    def write(path, content, mode):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        os.chmod(path, mode)

    def env(self, extra=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home), "LC_ALL": "C",
               "XDG_CONFIG_HOME": str(self.home / "config"), "XDG_DATA_HOME": str(self.home / "data"),
               "XDG_CACHE_HOME": str(self.home / "cache"), "ASAN_OPTIONS": "detect_leaks=0"}
        env.update(extra or {})
        return env

    # Runs the installer as the launcher starts it: descriptor 3 a pidfd of the launcher (which has
    # ended), descriptor 4 the held install.lock, output appended to install.log.
    # `handover`: "launcher" as the launcher starts it; "none" as from a shell (nothing at 3 and
    # 4); "stray" with 3 and 4 open on a file of no concern to it.
    def run_installer(self, tracer=(), stop_at=0, handover="launcher"):
        launcher = subprocess.Popen(["true"])
        pidfd = os.pidfd_open(launcher.pid)
        launcher.wait()
        self.write_plan(launcher.pid)
        if handover == "none":
            os.close(pidfd)
            env = self.env()
            with open(self.stage / "install.log", "ab") as log:
                return run(list(tracer) + [str(self.stage / "install-runner"), str(self.stage / "install-plan.json")], env, log)
        if handover == "stray":
            os.close(pidfd)
            (self.root / "stray.txt").write_text("stray\n")
            pidfd, lock = (os.open(self.root / "stray.txt", os.O_RDONLY | os.O_CLOEXEC) for _ in range(2))
        else:
            lock = os.open(self.stage / "install.lock", os.O_RDWR | os.O_CLOEXEC)
            fcntl.fcntl(lock, fcntl.F_OFD_SETLK, struct.pack("hhqqixxxx", fcntl.F_WRLCK, 0, 0, 0, 0))
        # Handed over as descriptors 3 and 4 by a shell in front of the tracer, so that this
        # process keeps its own descriptors as they are.
        pidfd, lock = move_up(pidfd), move_up(lock)
        hand_over = ["/bin/bash", "-c", 'eval "exec 3<&$0 4<&$1 $0<&- $1<&-"; shift; exec "$@"', str(pidfd), str(lock)]
        argv = hand_over + list(tracer) + [str(self.stage / "install-runner"), str(self.stage / "install-plan.json")]
        env = self.env({"VELMORA_INSTALLER_STOP_AT_STEP": str(stop_at)} if stop_at else None)
        with open(self.stage / "install.log", "ab") as log:
            code = run(argv, env, log, pass_fds=(pidfd, lock))
        os.close(pidfd)
        os.close(lock)
        return code

    def run_start(self, tracer=(), name="start"):
        with open(self.root / f"{name}.txt", "wb") as out:
            return run(list(tracer) + [str(self.starter), "--data-dir", str(self.data)], self.env(), out)

    # What each target holds: old, new, other (neither) or missing (an old file gone). The very
    # file written as the old one (same inode, size and time: nothing writes into it) is not read
    # again; any other file is compared by its bytes' digest.
    def holdings(self):
        held = {}
        for relative in self.new:
            path = self.target(relative)
            if relative in self.made and not path.is_symlink() and identity(path) == self.made[relative]:
                held[relative] = "old"
                continue
            digest = digest_of(path) if path.is_file() and not path.is_symlink() else None
            if digest is None and not os.path.lexists(path):
                held[relative] = "old" if self.old[relative] is None else "missing"
            elif digest == self.new_digest[relative]:
                held[relative] = "new"
            elif digest is not None and digest == self.old_digest[relative]:
                held[relative] = "old"
            else:
                held[relative] = "other"
        return held

    def leftovers(self, journal):
        """Files no settled installation leaves: copies beside targets or backups, staging files
        of the markers and the journal, anything else new in the launcher or stage folder, and the
        confirmation record once the journal is gone."""
        left = [str(p.relative_to(self.root)) for p in self.app.rglob("*.velm-new")]
        known_app = set(self.new) | {"lib", "exit-at-once", "update-archive"}
        for p in self.app.rglob("*"):
            relative = str(p.relative_to(self.app))
            if relative not in known_app and not relative.startswith("update-archive/"):
                left.append(str(p.relative_to(self.root)))
        known_stage = set(self.new) | {"lib", "install-plan.json", "install-runner", "install.lock", "install.log",
                                       "install-pending.txt", "install-error.txt", "install-success.txt",
                                       "install-journal.json"}
        if journal:
            known_stage.add("install-confirmed.txt")
        for p in self.stage.rglob("*"):
            if str(p.relative_to(self.stage)) not in known_stage:
                left.append(str(p.relative_to(self.root)))
        return sorted(set(left))

    def modes(self, held):
        """Targets that hold the right bytes with the wrong permissions."""
        wrong = []
        for relative, holds in held.items():
            path = self.target(relative)
            if holds not in ("old", "new") or not path.is_file():
                continue
            want = 0o644 if relative in ("velmora-launcher-window.so", "lib/new.txt") else 0o755
            mode = os.lstat(path).st_mode & 0o7777
            if mode != want:
                wrong.append(f"{relative} ({holds}) has mode {mode:o}, not {want:o}")
        return wrong

    def text(self, name):
        path = self.stage / name
        return path.read_text(errors="replace") if path.is_file() else None

    def look(self, changed):
        """The folder's state and every fault the checks find in it."""
        held = self.holdings()
        values = set(held.values())
        whole = "old" if values == {"old"} else "new" if values == {"new"} else "mixed"
        if whole == "old" and (self.app / "lib").exists():
            extra_folder = ["app/lib/ (an empty folder of the update)"]
        else:
            extra_folder = []
        journal = (self.stage / "install-journal.json").exists()
        success, error = self.text("install-success.txt"), self.text("install-error.txt")
        pending = (self.stage / "install-pending.txt").exists()
        false = []
        if whole == "new":
            if success is None:
                false.append("new files without the success marker")
            if error is not None:
                false.append(f"new files with the error text {error!r}")
        else:
            if success is not None:
                false.append(f"the success marker over {whole} files")
            if error is not None:
                if whole == "mixed" and CLAIMS_RESTORED.search(error):
                    false.append(f"{error!r} over mixed files")
                if CLAIMS_NOTHING_CHANGED.search(error) and (changed or whole == "mixed"):
                    false.append(f"{error!r} although launcher files were replaced")
                if CLAIMS_CHANGED_SINCE.search(error):
                    false.append(f"{error!r} although nothing else changed the files")
        return {
            "held": held, "whole": whole, "journal": journal, "pending": pending,
            "success": success, "error": error, "false": false,
            "leftovers": self.leftovers(journal) + extra_folder, "modes": self.modes(held),
            "no_marker": success is None and error is None,
            "mixed_without_journal": whole == "mixed" and not journal,
        }

    def state_name(self):
        """A short description of an interrupted state, to tell states apart."""
        held = self.holdings()
        journal = self.text("install-journal.json")
        state = json.loads(journal).get("state", "?") if journal else "no journal"
        error = self.text("install-error.txt")
        marker = "success" if self.text("install-success.txt") is not None else \
            "no marker" if error is None else "rollback notes" if "Rollback:" in error else "error"
        copies = "copies" if any(self.app.rglob("*.velm-new")) else "no copies"
        news = sum(1 for v in held.values() if v == "new")
        confirmed = ", confirmed" if (self.stage / "install-confirmed.txt").exists() else ""
        return f"{state}, {news} new, {marker}, {copies}{confirmed}"


def move_up(fd):
    """The same open file at a descriptor number of 10 or more (fd is closed)."""
    high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return high


def run(argv, env, out, pass_fds=()):
    """Runs a program in its own process group; its exit code, or a negative signal number."""
    child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             pass_fds=pass_fds, start_new_session=True, cwd="/")
    try:
        return child.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        return "timeout"


def strace(trace, calls, inject=()):
    argv = ["strace", "-qq", "-y", "-o", str(trace), "-e", "trace=" + ",".join(calls + ["clock_nanosleep", "nanosleep"])]
    argv += NO_SLEEP
    for rule in inject:
        argv += ["-e", "inject=" + rule]
    return argv


def replaced_targets(trace, case):
    """True when the trace shows a file moved onto one of the targets."""
    targets = {str(case.target(r)) for r in case.new}
    if not trace.exists():
        return False
    for line in trace.read_text(errors="replace").splitlines():
        m = re.match(r'(rename|renameat2)\((?:[^,]*, )?"([^"]*)", (?:[^,]*, )?"([^"]*)".*\) = 0', line)
        if m and m.group(3) in targets:
            return True
    return False


# The states a start is swept over: the installer stopped at each of its steps (one of each kind
# of state), and a rollback that could not put one file back.
def kept_journal_tracer(case, trace):
    # The first replaced file's backup can be neither linked to nor read: it is kept as a copy, and
    # the rollback cannot put it back.
    backup = case.plan_entries[0]["backup"]
    return ["strace", "-qq", "-y", "-o", str(trace), "-P", backup, "-e", "trace=link,linkat,openat,clock_nanosleep,nanosleep",
            "-e", "inject=link,linkat,openat:error=EIO"] + NO_SLEEP


def make_state(case, state):
    """Makes an interrupted state; True when a target was replaced on the way."""
    trace = case.root / "prepare.trace"
    if state == "kept":
        case.make(confirm=False)
        case.run_installer(tracer=kept_journal_tracer(case, trace))
        # The -P trace sees no moves: the rollback's notes say a replaced file was not put back.
        return True
    variant, step = state.split("@")
    case.make(confirm=variant == "confirm")
    case.run_installer(tracer=strace(trace, ["rename", "renameat2"]), stop_at=int(step))
    return replaced_targets(trace, case)


def count_calls(trace, root):
    """Per system call: how many calls, and the first that names the case folder."""
    counts, first = defaultdict(int), {}
    for line in trace.read_text(errors="replace").splitlines():
        m = re.match(r"(\w+)\(", line)
        if not m or m.group(1) not in SYSCALLS:
            continue
        name = m.group(1)
        counts[name] += 1
        if str(root) in line and name not in first:
            first[name] = counts[name]
    return counts, first


def specs_for(scenario, state, counts, first):
    specs = []
    for name in SYSCALLS:
        if name not in first:
            continue
        for mode in modes_of(name):
            for n in range(first[name], counts[name] + 3):
                specs.append(f"{scenario}/{state}/{name}/{mode}/{n}")
    return specs


def installer_state(build, work, variant, step):
    """The state the installer leaves stopped at its step `step`; None when it was not stopped."""
    case = Case(build, Path(work) / "discover" / f"{variant}@{step}", work)
    case.make(confirm=variant == "confirm")
    code = case.run_installer(stop_at=step)
    name = case.state_name() if code == -signal.SIGKILL else None
    shutil.rmtree(case.root)
    return name


def installer_count(build, work, variant):
    case = Case(build, Path(work) / "discover" / f"install-{variant}", work)
    case.make(confirm=variant == "confirm")
    trace = case.root / "count.trace"
    code = case.run_installer(tracer=strace(trace, SYSCALLS))
    counts, first = count_calls(trace, case.root)
    shutil.rmtree(case.root)
    return f"install/{variant}: exit {code}, " + describe_counts(counts, first), specs_for("install", variant, counts, first)


def start_count(build, work, state, name):
    case = Case(build, Path(work) / "discover" / f"start-{state}", work)
    make_state(case, state)
    seen = case.state_name()
    trace = case.root / "count.trace"
    case.run_start(tracer=strace(trace, SYSCALLS))
    counts, first = count_calls(trace, case.root)
    shutil.rmtree(case.root)
    again = "" if seen == name else f" (made again: {seen})"
    return f"start/{state} ({name}){again}: " + describe_counts(counts, first), specs_for("start", state, counts, first)


def chosen(states):
    """The states a start is swept over, one of each kind: each count of replaced files while
    replacing, one with a copy beside its target, a rollback half done and one done (its marker
    written, the journal not yet removed), both steps of finishing, the kept journal and the
    installation stopped before its journal (SWEEP_ALL_STATES=1: every state seen)."""
    if os.environ.get("SWEEP_ALL_STATES") == "1":
        return states
    picked, copies, rolling = {}, None, []
    for name, state in states.items():
        journal, news, marker, beside = name.split(", ")[:4]
        if name.endswith(", confirmed"):
            picked[name] = state
        elif journal == "replacing" and beside == "copies":
            if copies is None or news.startswith("2 "):
                copies = (name, state)
        elif journal == "rolling back" and marker == "no marker":
            rolling.append((name, state))
        else:
            picked[name] = state
    if copies:
        picked[copies[0]] = copies[1]
    if rolling:
        middle = rolling[len(rolling) // 2]
        picked[middle[0]] = middle[1]
    return picked


def discover(build, work, jobs):
    import multiprocessing
    work = Path(work)
    old_digests(file_sets(binaries(build))[0], work)
    specs, notes = [], []
    with multiprocessing.Pool(jobs) as pool:
        for note, more in pool.starmap(installer_count, [(build, work, v) for v in ["confirm", "noconfirm"]]):
            notes.append(note)
            specs += more
        states = {}
        for variant in ["confirm", "noconfirm"]:
            for batch in range(0, 400, 40):
                steps = range(batch + 1, batch + 41)
                names = pool.starmap(installer_state, [(build, work, variant, k) for k in steps])
                for k, name in zip(steps, names):
                    if name is not None:
                        states.setdefault(name, f"{variant}@{k}")
                if None in names:
                    break
        case = Case(build, work / "discover" / "kept", work)
        make_state(case, "kept")
        states.setdefault(case.state_name(), "kept")
        shutil.rmtree(case.root)
        picked = chosen(states)
        # The installer started by hand (nothing at 3 and 4) and with stray files at 3 and 4.
        specs += [f"install/{how}-{variant}/none/-/0" for how in ("none", "stray") for variant in ("confirm", "noconfirm")]
        # Every state seen, met by a setup of either version.
        specs += [f"reinstall/{state}/{version}/{how}/0" for state in states.values() for version in ("old", "new")
                  for how in ("anew", "inplace")]
        notes.append("states seen: " + "; ".join(f"{v} = {k}" for k, v in states.items()))
        for note, more in pool.starmap(start_count, [(build, work, state, name) for name, state in picked.items()]):
            notes.append(note)
            specs += more
    shutil.rmtree(work / "discover", ignore_errors=True)
    return specs, notes


def describe_counts(counts, first):
    return " ".join(f"{n}={counts[n]}(from {first[n]})" for n in SYSCALLS if n in first)


def inject_rule(name, mode, n):
    if mode == "KILL":
        return f"{name}:signal=SIGKILL:when={n}"
    error, every = mode.rstrip("+"), mode.endswith("+")
    return f"{name}:error={error}:when={n}{'+' if every else ''}"


def reinstall(case, version, how):
    """Puts the whole of one version in the launcher folder as a setup does: each file written
    anew (a new file moved over the target) or over the target in place; the update's new file is
    removed with the old version."""
    for relative in case.new:
        target = case.target(relative)
        if version == "old" and case.old[relative] is None:
            if os.path.lexists(target):
                os.unlink(target)
            if (case.app / "lib").is_dir() and not any((case.app / "lib").iterdir()):
                (case.app / "lib").rmdir()
            continue
        content = case.new[relative] if version == "new" else case.old[relative].read_bytes()
        mode = 0o644 if relative in ("velmora-launcher-window.so", "lib/new.txt") else 0o755
        target.parent.mkdir(parents=True, exist_ok=True)
        if how == "inplace" and target.is_file():
            with open(target, "r+b") as f:
                f.truncate(0)
                f.write(content)
        else:
            staged = target.with_name(target.name + ".setup")
            case.write(staged, content, mode)
            os.replace(staged, target)
        os.chmod(target, mode)


def run_reinstall(build, work, spec, keep=False):
    """A state left by the installer, then a setup of one version over the launcher folder, then two
    starts: the reinstalled files stay as they are, and no text says files were restored."""
    _, state, version, how, _ = spec.split("/")
    root = Path(work) / "cases" / spec.replace("/", "_")
    case = Case(build, root, work)
    changed = make_state(case, state)
    result = {"spec": spec, "state": case.state_name(), "exit": 0, "printed": []}
    had_journal = (case.stage / "install-journal.json").exists()
    reinstall(case, version, how)
    result["faulted"] = case.look(changed)
    found = []
    for k in (1, 2):
        case.run_start(name=f"start-{k}")
        look = case.look(changed)
        false = []
        if look["whole"] != version:
            false.append(f"the start changed the reinstalled {version} files: {look['held']}")
        if look["success"] is not None and version == "old":
            false.append("the success marker over the reinstalled old files")
        if look["error"] is not None and CLAIMS_RESTORED.search(look["error"]):
            false.append(f"{look['error']!r} over files the start did not restore")
        if look["error"] is not None and CLAIMS_NOTHING_CHANGED.search(look["error"]) and had_journal:
            false.append(f"{look['error']!r} although launcher files were replaced")
        look["false"] = false
        look["mixed_without_journal"] = look["whole"] == "mixed" and not look["journal"]
        result[f"start{k}"] = look
        found += [f"after start {k}: {f}" for f in false]
    last = result["start2"]
    if last["journal"]:
        found.append("after start 2: the journal still there")
    if last["leftovers"]:
        found.append(f"after start 2: left over {last['leftovers']}")
    result["failures"] = found
    return saved(work, root, result, keep)


def run_case(build, work, spec, keep=False):
    scenario, state, name, mode, n = spec.split("/")
    if scenario == "reinstall":
        return run_reinstall(build, work, spec, keep)
    root = Path(work) / "cases" / spec.replace("/", "_").replace("+", "p")
    case = Case(build, root, work)
    trace = root / "fault.trace"
    tracer = strace(trace, [name, "rename", "renameat2"] if name not in ("rename", "renameat2") else ["rename", "renameat2"],
                    [inject_rule(name, mode, n)])
    result = {"spec": spec}
    if scenario == "install":
        variant = state.split("-")[-1]
        handover = state.split("-")[0] if "-" in state else "launcher"
        case.make(confirm=variant == "confirm")
        changed = False
        if name == "none":
            # No fault: the installer's handling of its descriptors is watched instead.
            tracer = ["strace", "-qq", "-y", "-o", str(trace), "-e", "trace=poll,close,rename,renameat2"]
        result["exit"] = case.run_installer(tracer=tracer, handover=handover)
    else:
        changed = make_state(case, state)
        result["state"] = case.state_name()
        result["exit"] = case.run_start(tracer=tracer, name="faulted-start")
    changed = changed or replaced_targets(trace, case)
    after = case.look(changed)
    log = (case.stage / "install.log").read_text(errors="replace") if (case.stage / "install.log").exists() else ""
    printed = []
    if scenario == "install":
        if "Verified installed files." in log and after["whole"] != "new":
            printed.append(f"the installer printed success over {after['whole']} files")
        if "was preserved" in log and after["whole"] != "old":
            printed.append(f"the installer's dialog said preserved over {after['whole']} files")
        printed += descriptor_findings(case, trace if name == "none" else None)
        # The dialog names the error marker for its details (or carries the details itself).
        for details in re.findall(r"Details: (/\S+)$", log, re.M):
            if not os.path.exists(details):
                printed.append("the installer's dialog points to a file that is not there")
    result["faulted"] = after
    result["printed"] = printed
    for k in (1, 2):
        case.run_start(name=f"start-{k}")
        result[f"start{k}"] = case.look(changed)
    result["failures"] = failures_of(result)
    return saved(work, root, result, keep)


def saved(work, root, result, keep):
    """Writes a case's findings to <work>/results and removes its folder unless it is kept."""
    out = Path(work) / "results"
    out.mkdir(exist_ok=True)
    (out / (root.name + ".json")).write_text(json.dumps(result))
    if not keep:
        shutil.rmtree(root)
    return result


def descriptor_findings(case, trace):
    """What the new launcher inherited beyond its confirmation pipe, and, in a traced run, an
    install.lock polled as if it were the launcher's process handle or let go before the last
    marker was written."""
    found = []
    inherited = case.data / "inherited-descriptors.txt"
    if inherited.exists() and inherited.read_text().strip():
        found.append("the new launcher inherited " + "; ".join(inherited.read_text().split("\n")).strip("; "))
    if trace is None or not trace.exists():
        return found
    lines = trace.read_text(errors="replace").splitlines()
    let_go = next((i for i, l in enumerate(lines) if l.startswith("close(") and "install.lock>" in l), None)
    marked = [i for i, l in enumerate(lines) if l.startswith("rename") and re.search(r'install-(success|error)\.txt"', l)]
    if any(l.startswith("poll(") and "install.lock>" in l for l in lines):
        found.append("the installer polled its install.lock as the launcher's process handle")
    if let_go is not None and marked and let_go < marked[-1]:
        found.append("the installer let go of install.lock before its last marker")
    return found


def failures_of(result):
    found = list(result["printed"])
    # Right after the faulted run: a journal gone over a mixed folder, a success marker over
    # anything but the new files, or any false text once the journal is gone.
    faulted = result["faulted"]
    if faulted["mixed_without_journal"]:
        found.append(f"after the faulted run: mixed files ({faulted['held']}) and no journal")
    if not faulted["journal"]:
        found += [f"after the faulted run: {f}" for f in faulted["false"]]
    elif faulted["success"] is not None and faulted["whole"] != "new":
        found.append(f"after the faulted run: the success marker over {faulted['whole']} files")
    for k in (1, 2):
        look = result[f"start{k}"]
        found += [f"after start {k}: {f}" for f in look["false"]]
        if look["mixed_without_journal"]:
            found.append(f"after start {k}: mixed files ({look['held']}) and no journal")
    last = result["start2"]
    if last["whole"] == "mixed" and last["journal"]:
        found.append(f"after start 2: still mixed ({last['held']}), the journal kept")
    if last["whole"] != "mixed" and last["journal"]:
        found.append(f"after start 2: {last['whole']} files and the journal still there")
    if last["leftovers"]:
        found.append(f"after start 2: left over {last['leftovers']}")
    found += [f"after start {k}: {m}" for k in (1, 2) for m in result[f"start{k}"]["modes"]]
    if last["no_marker"]:
        found.append("after start 2: no marker")
    return found


def report(work, command):
    results = [json.loads(p.read_text()) for p in sorted((Path(work) / "results").glob("*.json"))]
    rows = defaultdict(lambda: defaultdict(int))
    by_mode = defaultdict(lambda: defaultdict(int))
    by_state = defaultdict(lambda: defaultdict(int))
    states = {}
    for r in results:
        scenario, state, name, mode, _ = r["spec"].split("/")
        group = f"{scenario}/{state}" if scenario == "install" else scenario
        keyed = [(rows, f"{group} {name}"), (by_mode, f"{group} {mode}")]
        if scenario == "reinstall":
            keyed = [(rows, f"reinstall {name} {mode}")]
        if scenario == "start":
            keyed.append((by_state, state))
            states[state] = r.get("state", "")
        for table, key in keyed:
            row = table[key]
            row["runs"] += 1
            row["whole1"] += r["start1"]["whole"] != "mixed"
            row["whole2"] += r["start2"]["whole"] != "mixed"
            # A setup's folder before any start is not judged.
            looks = ("start1", "start2") if scenario == "reinstall" else ("faulted", "start1", "start2")
            faulted = r["faulted"]
            row["false"] += bool(r["printed"] or r["start1"]["false"] or r["start2"]["false"] or
                                 ("faulted" in looks and not faulted["journal"] and faulted["false"]))
            row["mixnoj"] += any(r[k]["mixed_without_journal"] for k in looks)
            row["modes"] += bool(r["start1"]["modes"] or r["start2"]["modes"])
            row["left"] += bool(r["start2"]["leftovers"])
            row["nomark"] += r["start2"]["no_marker"]
            row["failed"] += bool(r["failures"])
    columns = ["runs", "whole1", "whole2", "false", "mixnoj", "left", "nomark", "modes", "failed"]
    lines = ["columns: whole1/whole2 = every target all old or all new after start 1/2; false = runs with a",
             "false text (a marker once the journal is gone, or the installer's printed verdict); mixnoj = a mixed",
             "folder without its journal (after the faulted run or a start); left = anything left after start 2",
             "(.velm-new, *.tmp, the update's empty folder, the confirmation record without a journal); nomark = no",
             "marker after start 2; modes = the right bytes with the wrong permissions; failed = runs with any finding",
             ""]
    for table, title in ((rows, "scenario syscall/setup"), (by_mode, "scenario fault"), (by_state, "start from state")):
        lines.append(f"{title:<28}" + "".join(f"{c:>8}" for c in columns))
        total = defaultdict(int)
        for key in sorted(table):
            lines.append(f"{key:<28}" + "".join(f"{table[key][c]:>8}" for c in columns))
            for c in columns:
                total[c] += table[key][c]
        lines.append(f"{'all':<28}" + "".join(f"{total[c]:>8}" for c in columns))
        lines.append("")
    lines += [f"  {state}: {text}" for state, text in sorted(states.items())] + [""]
    # Each kind of finding once per run (the two starts' findings together), most frequent first.
    kinds = defaultdict(set)
    for r in results:
        for f in r["failures"]:
            kind = re.sub(r"^after start \d: ", "", f)
            kind = re.sub(r"\{[^}]*\}", "{…}", kind)
            kind = re.sub(r"/\S*/cases/[^/\s]+", "<case>", kind)
            kinds[kind].add(r["spec"])
    lines.append("runs  finding (the same run counted once per kind)")
    for kind, specs in sorted(kinds.items(), key=lambda item: -len(item[1])):
        lines.append(f"{len(specs):>4}  {kind}")
    lines.append("")
    failing = [r for r in results if r["failures"]]
    log = Path(work) / "failures.log"
    with open(log, "w") as out:
        for r in failing:
            out.write(f"{r['spec']}" + (f"  [state: {r['state']}]" if "state" in r else "") + f"  exit {r['exit']}\n")
            for f in r["failures"]:
                out.write(f"  {f}\n")
            out.write(f"  after start 2: {r['start2']['held']}; error text: {r['start2']['error']!r}\n")
            out.write("  reproduce: " + command.replace("SPEC", r["spec"]) + "\n\n")
    lines.append(f"{len(results)} runs, {len(failing)} with findings; the failing cases and how to reproduce each: {log}")
    print("\n".join(lines))


def show(build, work, spec):
    r = run_case(build, work, spec, keep=True)
    print(json.dumps(r, indent=2))
    print("kept:", Path(work) / "cases" / spec.replace("/", "_").replace("+", "p"))


def main(argv):
    if len(argv) >= 4 and argv[1] == "cases":
        specs, notes = discover(argv[2], argv[3], int(os.environ.get("SWEEP_JOBS", "8")))
        for note in notes:
            print(note, file=sys.stderr)
        print("\n".join(specs))
    elif len(argv) >= 5 and argv[1] == "run":
        for spec in argv[4:]:
            r = run_case(argv[2], argv[3], spec)
            print(f"{r['spec']}: {'; '.join(r['failures']) or 'ok'}", file=sys.stderr if r["failures"] else sys.stdout)
    elif len(argv) >= 4 and argv[1] == "report":
        report(argv[2], argv[3])
    elif len(argv) >= 5 and argv[1] == "show":
        show(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
