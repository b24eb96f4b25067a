#!/usr/bin/python3
"""Backup runs of the built KelBackup against the standard tools.

Generates a tree shaped like a home folder (log-normal sizes, median about
4 KiB, a few files of several MiB, text-like and incompressible files mixed)
and a tree of many small files, then times whole-process runs of KelBackup
with task files side by side with their peers, in one run, alternating which
side goes first, with the destinations prepared and the file system synced
between runs (not timed):

  plain   first plain backup             vs  cp -a
  rerun   no-change re-run               vs  rsync -a
  changed re-run after 1,000 files changed (content and time)  vs  rsync -a
  first   time to the first copied file of a one-file task     vs  cp -a
  gzip    per-file gzip backup           vs  find | xargs -P<cores> gzip -6 on a copy of the tree
  zip     zip archive of the tree        vs  zip -r -6, and vs 7z a -tzip -mx=5 on all cores
          (both with the peak memory of each side, /usr/bin/time -v)
  memory  the small-file tree: first plain backup vs cp -a and no-change re-run
          vs rsync -a, with the peak memory of each (/usr/bin/time -v)
  flat    one folder of 200,000 small files: first plain backup vs cp -a
  flatrerun  its no-change re-run vs rsync -a
          (where parallel folders cannot hide the cost of each file; pin the whole
          benchmark to two cores with taskset to see it)

Prints the best and the median wall time of each side, their ratio (ours /
peer; below 1 is faster), the median processor time (user + system) and its
ratio, and the machine's load average. It is no test and never fails on time.
"""

import argparse
import ctypes
import os
import select
import struct
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KIB = 1024
MIB = 1024 * 1024


def log(text):
    print(text, flush=True)


# ---- Trees --------------------------------------------------------------------


class Pools:
    """Slices of two pools: text-like data (deflates to about a third) and
    random bytes (photos, music, archives)."""

    def __init__(self, rng, size=32 * MIB):
        words = []
        for _ in range(4000):
            n = rng.randint(2, 11)
            words.append("".join(rng.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(n)))
        parts = []
        total = 0
        while total < size:
            line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + "\n"
            parts.append(line)
            total += len(line)
        self.text = "".join(parts).encode()[:size]
        self.binary = os.urandom(size)
        self.size = size

    def data(self, rng, size, text):
        pool = self.text if text else self.binary
        out = []
        while size > 0:
            n = min(size, self.size // 2)
            off = rng.randrange(0, self.size - n + 1)
            out.append(pool[off:off + n])
            size -= n
        return b"".join(out)


def write_file(path, data, mtime):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def make_folders(rng, root, count, max_depth, names):
    """count folders below root (root included), grown at random places."""
    folders = [(root, 0)]
    os.makedirs(root, exist_ok=True)
    used = set()
    while len(folders) < count:
        parent, depth = rng.choice(folders)
        if depth >= max_depth:
            continue
        name = rng.choice(names) + ("" if rng.random() < 0.5 else " " + str(rng.randint(1, 99)))
        path = os.path.join(parent, name)
        if path in used:
            continue
        used.add(path)
        os.mkdir(path)
        folders.append((path, depth + 1))
    return [f for f, _ in folders]


FOLDER_NAMES = [
    "Documents", "Pictures", "Music", "Projects", "Downloads", "src", "notes", ".config",
    ".cache", "mail", "2023", "2024", "Holidays", "work", "old", "backup", "build", "docs",
    "lib", "assets", "drafts", "archive", "Videos", "invoices", "letters", "data", "tests",
]
FILE_EXTS_TEXT = [".txt", ".md", ".c", ".h", ".py", ".html", ".csv", ".json", ".xml", ".log"]
FILE_EXTS_BIN = [".jpg", ".png", ".mp3", ".pdf", ".zip", ".odt", ".bin", ".gz"]


def gen_home(root, files, total_mib, seed):
    """A home-like tree: files log-normal around 4 KiB, the rest of the total
    in a few files of several MiB."""
    rng = random.Random(seed)
    pools = Pools(rng)
    folders = make_folders(rng, root, max(1, files // 20), 7, FOLDER_NAMES)
    total = total_mib * MIB
    sizes = [min(int(rng.lognormvariate(8.32, 1.45)), 2 * MIB) for _ in range(files)]
    rest = total - sum(sizes)
    big = 0
    while rest > 4 * MIB and big < max(1, files // 5000):
        size = min(rest, rng.randint(4 * MIB, 48 * MIB))
        sizes[rng.randrange(files)] = size
        rest -= size
        big += 1
    if rest > 0:  # what is left goes onto the largest files
        for i in sorted(range(files), key=lambda i: -sizes[i])[:8]:
            sizes[i] += rest // 8
    now = time.time()
    written = 0
    for i, size in enumerate(sizes):
        text = rng.random() < 0.6
        ext = rng.choice(FILE_EXTS_TEXT if text else FILE_EXTS_BIN)
        folder = rng.choice(folders)
        path = os.path.join(folder, "f%06d%s" % (i, ext))
        write_file(path, pools.data(rng, size, text), now - rng.randint(3600, 3 * 365 * 86400))
        written += size
    return files, written


def gen_small(root, files, seed):
    """files files of 0-2 KiB in folders of 100."""
    rng = random.Random(seed)
    pools = Pools(rng, 4 * MIB)
    now = time.time()
    written = 0
    per_dir = 100
    for d in range((files + per_dir - 1) // per_dir):
        folder = os.path.join(root, "d%03d" % (d // 100), "s%03d" % (d % 100))
        os.makedirs(folder, exist_ok=True)
        for i in range(min(per_dir, files - d * per_dir)):
            size = rng.randint(0, 2048)
            write_file(os.path.join(folder, "n%03d.txt" % i), pools.data(rng, size, True),
                       now - 86400)
            written += size
    return files, written


def gen_flat(root, files, seed):
    """files files of 0-2 KiB in one folder."""
    rng = random.Random(seed)
    pools = Pools(rng, 4 * MIB)
    os.makedirs(root, exist_ok=True)
    stamp = time.time() - 86400
    for i in range(files):
        write_file(os.path.join(root, "f%06d.txt" % i),
                   pools.data(rng, rng.randint(0, 2048), True), stamp)


def count_tree(root):
    files = 0
    size = 0
    for folder, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.lstat(os.path.join(folder, n)).st_size
    return files, size


# ---- Runs ---------------------------------------------------------------------


class Timing:
    def __init__(self):
        self.wall = []
        self.cpu = []
        self.rss = []  # peak RSS in KiB, where measured


def run_timed(cmd, env=None, cwd=None, rss=False):
    """Runs cmd; (wall seconds, processor seconds, peak RSS KiB). With rss the
    command runs under /usr/bin/time -v, which reports the peak of the
    program itself (a child's own figure would include this process's pages
    from before its exec)."""
    if rss:
        cmd = ["/usr/bin/time", "-v"] + cmd
    # The messages go to a file: a pipe read only after the end would stop a
    # peer that writes more than the pipe holds (gzip's notes on ".gz" files).
    with tempfile.TemporaryFile() as errors:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        err = errors.read().decode(errors="replace")
    if proc.returncode != 0:
        raise RuntimeError("%s ended with %d: %s" % (cmd[0], proc.returncode, err[-2000:]))
    peak = 0
    if rss:
        found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
        peak = int(found.group(1)) if found else 0
    return wall, usage.ru_utime + usage.ru_stime, peak


def remove(path):
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


def settle():
    os.sync()


IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x2, 0x4, 0x8, 0x80, 0x100


def run_first_file(cmd, env, dest_root, sub, name, size):
    """Runs cmd, which copies the file name of size bytes into dest_root/sub
    (dest_root exists, sub not yet); (seconds from the start to the moment the
    copy is there with all its bytes, wall seconds of the whole run), seen
    through inotify."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
    if fd < 0:
        raise OSError(ctypes.get_errno(), "inotify_init1")
    mask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO
    folder = os.path.join(dest_root, sub)
    target = os.path.join(folder, name)
    watched = False
    first = None

    def look():
        nonlocal watched
        if not watched and os.path.isdir(folder):
            if libc.inotify_add_watch(fd, folder.encode(), mask) >= 0:
                watched = True
        try:
            return os.lstat(target).st_size == size
        except OSError:
            return False

    try:
        libc.inotify_add_watch(fd, dest_root.encode(), IN_CREATE | IN_MOVED_TO)
        start = time.monotonic()
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        while first is None and proc.poll() is None:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    os.read(fd, 65536)
                except BlockingIOError:
                    pass
            if look():
                first = time.monotonic() - start
        proc.wait()
        wall = time.monotonic() - start
        if first is None:
            if not look():
                raise RuntimeError("%s did not copy %s" % (cmd[0], target))
            first = wall
        if proc.returncode != 0:
            raise RuntimeError("%s ended with %d" % (cmd[0], proc.returncode))
        return first, wall
    finally:
        os.close(fd)


def back_to_the_past(tree, days=60):
    """Every file of tree with a time less than an hour ago gets one days back."""
    soon = time.time() - 3600
    back = int(time.time()) - days * 86400
    for folder, _, names in os.walk(tree):
        for n in names:
            p = os.path.join(folder, n)
            if os.lstat(p).st_mtime > soon:
                os.utime(p, (back, back), follow_symlinks=False)


def change_files(paths, stamp):
    """New content (same size) and a new modification time for each file."""
    for i, path in enumerate(paths):
        with open(path, "r+b") as f:
            head = f.read(1)
            f.seek(0)
            f.write(bytes([(head[0] + 1) % 256]) if head else b"")
        os.utime(path, (stamp + i, stamp + i))


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.program = args.program
        self.env = dict(os.environ)
        home = os.path.join(self.work, "home")
        for sub in ("", ".config", "runtime", "tmp"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        os.chmod(os.path.join(home, "runtime"), 0o700)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                        TMPDIR=os.path.join(home, "tmp"), LANG="C.UTF-8",
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(home, "no-bus"))
        self.rows = []

    def task(self, name, source, dest, extra=""):
        """A task file; extra lines replace the defaults of the same keys."""
        lines = {"Destination": dest, "Compress": "0", "DestMode": "3"}
        for line in extra.splitlines():
            key, value = line.split("=", 1)
            lines[key] = value
        path = os.path.join(self.work, name + ".buj")
        with open(path, "w") as f:
            f.write("[Global]\n" + "".join("%s=%s\n" % kv for kv in lines.items()) +
                    "DirCount=1\n[Dir000]\nSource=%s\nBackupMode=1\n" % source)
        return path

    def ours(self, task, rss=False, program=None):
        return run_timed(ours_command(self.args, task, program), env=self.env, rss=rss)

    def compare(self, case, ours_prep, ours_run, peer_prep, peer_run, target, peer_name,
                before_run=None):
        """Runs both sides (and, with --before, the earlier build on our side's
        preparation) in turns, each round in another order. Runs that return
        a peak RSS (run_timed with rss) add the medians of the peaks."""
        o, p, b = Timing(), Timing(), Timing()
        for i in range(self.args.runs):
            sides = [("ours", ours_prep, ours_run, o), ("peer", peer_prep, peer_run, p)]
            if before_run and self.args.before:
                sides.append(("before", ours_prep, before_run, b))
            k = i % len(sides)
            sides = sides[k:] + sides[:k]
            for _, prep, run, t in sides:
                prep()
                settle()
                wall, cpu, peak = run()
                t.wall.append(wall)
                t.cpu.append(cpu)
                if peak:
                    t.rss.append(peak)
        row = (case, peer_name, o, p, target)
        self.rows.append(row)
        self.print_row(row)
        if b.wall:
            self.print_row((case + "<", peer_name + " (before)", b, p, target))

    def print_row(self, row):
        case, peer, o, p, target = row
        ocpu, pcpu = statistics.median(o.cpu), statistics.median(p.cpu)
        log("%-8s ours %7.3f s / %7.3f s   %-22s %7.3f s / %7.3f s   ratio %.2fx / %.2fx"
            "   (target %s)   cpu %.3f s / %.3f s = %.2fx   load %s"
            % (case, min(o.wall), statistics.median(o.wall), peer, min(p.wall),
               statistics.median(p.wall), min(o.wall) / min(p.wall),
               statistics.median(o.wall) / statistics.median(p.wall), target,
               ocpu, pcpu, ocpu / pcpu if pcpu > 0 else 0.0, load()))
        if o.rss and p.rss:
            # The peer's peak is that of its largest process (xargs runs several).
            log("%-8s peak RSS, median: ours %.1f MiB, %s %.1f MiB (its largest process)"
                % (case, statistics.median(o.rss) / KIB, peer, statistics.median(p.rss) / KIB))


def ours_command(args, task, program=None):
    """The command line of a run of task; with --progress this build (not
    the earlier one, which lacks the option) draws its status line as on a
    terminal, into the file that takes its messages."""
    extra = ["--progress"] if getattr(args, "progress", False) and program is None else []
    return [program or args.program, task, "/force"] + extra


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built KelBackup")
    parser.add_argument("--before", default="",
                        help="an earlier build of KelBackup, run in the same rounds (rows \"<\")")
    parser.add_argument("--files", type=int, default=100000, help="files of the home tree")
    parser.add_argument("--total-mib", type=int, default=1400, help="size of the home tree")
    parser.add_argument("--small-files", type=int, default=1000000,
                        help="files of the small-file tree (0: no memory case)")
    parser.add_argument("--runs", type=int, default=3, help="runs per side and case")
    parser.add_argument("--flat-files", type=int, default=200000,
                        help="files of the one flat folder (cases flat, flatrerun)")
    parser.add_argument("--cases",
                        default="first,plain,rerun,changed,gzip,zip,memory,flat,flatrerun")
    parser.add_argument("--changed", type=int, default=1000,
                        help="files changed before each run of the case changed")
    parser.add_argument("--dir", default=os.environ.get("TMPDIR", "/var/tmp"),
                        help="where the data goes")
    parser.add_argument("--progress", action="store_true",
                        help="this build draws its status line (KelBackup --progress)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the generated trees (reused by a later run with the same sizes)")
    args = parser.parse_args()
    cases = args.cases.split(",")
    for tool in ("cp", "rsync", "gzip", "zip", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit("missing tool: %s (bash scripts/setup.sh installs it)" % tool)

    base = os.path.join(args.dir, "kelbrin-backup-bench")
    os.makedirs(base, exist_ok=True)
    # A work folder of its own: two benchmarks may share the kept trees.
    args.work = os.path.join(base, "work-%d" % os.getpid())
    remove(args.work)
    os.makedirs(args.work)
    home_tree = os.path.join(base, "home-%d-%d" % (args.files, args.total_mib), "home")
    small_tree = os.path.join(base, "small-%d" % args.small_files, "small")
    try:
        if not os.path.isdir(home_tree):
            remove(os.path.dirname(home_tree))
            log("generating the home tree: %d files, %d MiB ..." % (args.files, args.total_mib))
            gen_home(home_tree + ".part", args.files, args.total_mib, 11)
            os.rename(home_tree + ".part", home_tree)
        files, size = count_tree(home_tree)
        log("home tree: %d files, %.0f MiB in %s" % (files, size / MIB, home_tree))
        b = Bench(args)
        w = args.work
        d_ours, d_peer = os.path.join(w, "ours"), os.path.join(w, "peer")

        def fresh(*paths):
            def prep():
                for p in paths:
                    remove(p)
                    os.makedirs(p)
            return prep

        # A kept tree's files given times to come by an earlier changed case
        # would be copied again by every run (a copy of such a file gets the
        # time of its copy): set back into the past, as generated.
        back_to_the_past(home_tree)
        # Sources in the page cache.
        run_timed(["tar", "-cf", "/dev/null", home_tree])

        if "first" in cases:
            # A one-file task: how soon its file is there, against cp -a of it.
            one = os.path.join(w, "one")
            os.makedirs(one)
            data = b"first file\n" * 100
            write_file(os.path.join(one, "a.txt"), data, time.time() - 3600)
            t = b.task("first", one, d_ours)
            firsts = {"ours": [], "peer": [], "before": []}
            walls = {"ours": [], "peer": [], "before": []}
            for i in range(max(args.runs, 5)):
                sides = [("ours", d_ours, ours_command(args, t)),
                         ("peer", d_peer, ["cp", "-a", one, d_peer + "/"])]
                if args.before:
                    sides.append(("before", d_ours, [args.before, t, "/force"]))
                k = i % len(sides)
                sides = sides[k:] + sides[:k]
                for side, dest, cmd in sides:
                    fresh(dest)()
                    settle()
                    first, wall = run_first_file(cmd, b.env, dest, "one", "a.txt", len(data))
                    firsts[side].append(first)
                    walls[side].append(wall)
            mo, mp = statistics.median(firsts["ours"]), statistics.median(firsts["peer"])
            log("first    time to the first copied file of a one-file task: ours %.3f s / %.3f s"
                " (whole run %.3f s), cp -a %.3f s / %.3f s (whole run %.3f s)   ratio %.2fx"
                "   load %s"
                % (min(firsts["ours"]), mo, statistics.median(walls["ours"]),
                   min(firsts["peer"]), mp, statistics.median(walls["peer"]), mo / mp, load()))
            if firsts["before"]:
                mb = statistics.median(firsts["before"])
                log("first<   the same, the earlier build: %.3f s / %.3f s (whole run %.3f s)"
                    "   ratio %.2fx" % (min(firsts["before"]), mb,
                                        statistics.median(walls["before"]), mb / mp))

        if "plain" in cases:
            t = b.task("plain", home_tree, d_ours)
            b.compare("plain", fresh(d_ours), lambda: b.ours(t), fresh(d_peer),
                      lambda: run_timed(["cp", "-a", home_tree, d_peer + "/"]),
                      "0.5x, cpu 1.3x", "cp -a", lambda: b.ours(t, program=args.before))
            check_copy(home_tree, os.path.join(d_ours, "home"))
        if "rerun" in cases:
            rerun_case(b, "rerun", home_tree, b.task("rerun", home_tree, d_ours), d_ours, d_peer,
                       "0.25x, cpu 0.9x")
        if "changed" in cases:
            t = b.task("changed", home_tree, d_ours)
            every = []
            for folder, _, names in os.walk(home_tree):
                every.extend(os.path.join(folder, n) for n in sorted(names))
            every.sort()
            picked = random.Random(5).sample(every, min(args.changed, len(every)))
            # The files to change start 31 days back, whatever earlier rounds
            # left: their changed times below stay in the past.
            for p in picked:
                os.utime(p, (int(time.time()) - 31 * 86400,) * 2)
            fresh(d_ours, d_peer)()
            b.ours(t)
            run_timed(["rsync", "-a", home_tree + "/", d_peer + "/"])
            # Times in the past (a copy of a file with a time to come gets the
            # time of its copy, and would be copied again by every run).
            # And after the times a kept tree's files got in an earlier run, or
            # a side that copies only newer files would find nothing to copy.
            rounds = [max([int(time.time()) - 30 * 86400] +
                          [int(os.stat(p).st_mtime) + 1 for p in picked])]

            def change():
                # Both sides meet the same 1,000 files changed since their last run.
                rounds[0] += len(picked) + 1
                change_files(picked, rounds[0])

            b.compare("changed", change, lambda: b.ours(t), change,
                      lambda: run_timed(["rsync", "-a", home_tree + "/", d_peer + "/"]), "0.6x",
                      "rsync -a", lambda: b.ours(t, program=args.before))
        if "gzip" in cases:
            t = b.task("gzip", home_tree, d_ours, "Compress=1\n")
            copy = os.path.join(d_peer, "home")

            def copy_tree():
                fresh(d_peer)()
                run_timed(["cp", "-a", home_tree, d_peer + "/"])

            # gzip on every core, a file per process, as people script it.
            cores = str(os.cpu_count() or 1)
            b.compare("gzip", fresh(d_ours), lambda: b.ours(t, rss=True), copy_tree,
                      lambda: run_timed(["sh", "-c", "find \"$1\" -type f -print0 | "
                                         "xargs -0 -r -P\"$2\" -n 64 gzip -6", "sh", copy, cores],
                                        rss=True),
                      "1.0x", "xargs -P%s gzip -6" % cores,
                      lambda: b.ours(t, rss=True, program=args.before))
        if "zip" in cases:
            t = b.task("zip", home_tree, d_ours, "Compress=1\nDestMode=4\nZipName=bench.zip\n")
            b.compare("zip", fresh(d_ours), lambda: b.ours(t, rss=True), fresh(d_peer),
                      lambda: run_timed(["zip", "-r", "-6", "-q", os.path.join(d_peer, "h.zip"),
                                         "home"], cwd=os.path.dirname(home_tree), rss=True),
                      "1.0x", "zip -r -6", lambda: b.ours(t, rss=True, program=args.before))
            seven = shutil.which("7zz") or shutil.which("7z")
            if seven:
                # Deflate on every core (-mmt), the level people pick for speed.
                b.compare("zip", fresh(d_ours), lambda: b.ours(t, rss=True), fresh(d_peer),
                          lambda: run_timed([seven, "a", "-tzip", "-mx=5", "-mmt=on", "-bd",
                                             os.path.join(d_peer, "h.zip"), "home"],
                                            cwd=os.path.dirname(home_tree), rss=True),
                          "1.0x", os.path.basename(seven) + " -tzip -mx=5",
                          lambda: b.ours(t, rss=True, program=args.before))
        for p in (d_ours, d_peer):
            remove(p)

        if ("flat" in cases or "flatrerun" in cases) and args.flat_files > 0:
            flat_cases(b, args, cases, os.path.join(base, "flat-%d" % args.flat_files, "flat"),
                       d_ours, d_peer, fresh)

        if "memory" in cases and args.small_files > 0:
            kept_tree(small_tree, "the small-file tree: %d files" % args.small_files,
                      lambda path: gen_small(path, args.small_files, 12))
            t = b.task("memory", small_tree, d_ours)
            fresh(d_ours, d_peer)()
            settle()
            wall, cpu, rss = b.ours(t, rss=True)
            settle()
            pwall, pcpu, prss = run_timed(["cp", "-a", small_tree, d_peer + "/"], rss=True)
            # The same program on a tree of one file: what a run costs without files.
            tiny = os.path.join(w, "tiny")
            os.makedirs(tiny)
            write_file(os.path.join(tiny, "a.txt"), b"a", time.time())
            t1 = b.task("tiny", tiny, os.path.join(w, "tiny-dest"))
            _, _, rss0 = b.ours(t1, rss=True)
            n = args.small_files
            log("memory   %d files, first plain backup: ours %.2f s (cpu %.2f s, peak RSS %.1f MiB"
                " = %.1f bytes per file, %.1f above a run of one file of %.1f MiB)   cp -a %.2f s"
                " (cpu %.2f s, peak %.1f MiB)   ratio %.2fx (target 1.0x)   cpu %.2fx   load %s"
                % (n, wall, cpu, rss / KIB, rss * KIB / n, (rss - rss0) * KIB / n, rss0 / KIB,
                   pwall, pcpu, prss / KIB, wall / pwall, cpu / pcpu if pcpu > 0 else 0.0,
                   load()))
            # The no-change re-run of that backup against rsync -a into a copy
            # that rsync has made itself (its first run is not timed).
            remove(d_peer)
            os.makedirs(d_peer)
            run_timed(["rsync", "-a", small_tree + "/", d_peer + "/"])
            o, p = Timing(), Timing()
            for i in range(max(1, min(args.runs, 3))):
                sides = [(o, lambda: b.ours(t, rss=True)),
                         (p, lambda: run_timed(["rsync", "-a", small_tree + "/", d_peer + "/"],
                                               rss=True))]
                if i % 2:
                    sides.reverse()
                for timing, run in sides:
                    settle()
                    rwall, rcpu, rrss = run()
                    timing.wall.append(rwall)
                    timing.cpu.append(rcpu)
                    timing.rss.append(rrss)
            b.print_row(("rerun-%dk" % (n // 1000), "rsync -a", o, p, "0.7x"))
            log("memory   %d files, no-change re-run: peak RSS ours %.1f MiB = %.1f bytes per file,"
                " rsync -a %.1f MiB" % (n, max(o.rss) / KIB, max(o.rss) * KIB / n, max(p.rss) / KIB))
            for p in (d_ours, d_peer):
                remove(p)
    finally:
        remove(args.work)
        if not args.keep:
            remove(base)


def rerun_case(b, case, tree, task, d_ours, d_peer, target):
    """The no-change re-run of task (a backup of tree into d_ours) against
    rsync -a into a copy that rsync has made itself (the first runs of both
    are not timed)."""
    for p in (d_ours, d_peer):
        remove(p)
        os.makedirs(p)
    b.ours(task)
    rsync = ["rsync", "-a", tree + "/", d_peer + "/"]
    run_timed(rsync)
    b.compare(case, lambda: None, lambda: b.ours(task), lambda: None, lambda: run_timed(rsync),
              target, "rsync -a", lambda: b.ours(task, program=b.args.before))


def kept_tree(tree, what, make):
    """Makes tree (by make(path)) unless a kept one is there, and reads it
    into the page cache."""
    if not os.path.isdir(tree):
        remove(os.path.dirname(tree))
        log("generating %s ..." % what)
        make(tree + ".part")
        os.rename(tree + ".part", tree)
    run_timed(["tar", "-cf", "/dev/null", tree])


def flat_cases(b, args, cases, flat_tree, d_ours, d_peer, fresh):
    """One folder of many small files: the first backup against cp -a, the
    no-change re-run against rsync -a."""
    kept_tree(flat_tree, "the flat folder: %d files" % args.flat_files,
              lambda path: gen_flat(path, args.flat_files, 13))
    t = b.task("flat", flat_tree, d_ours)
    if "flat" in cases:
        b.compare("flat", fresh(d_ours), lambda: b.ours(t), fresh(d_peer),
                  lambda: run_timed(["cp", "-a", flat_tree, d_peer + "/"]),
                  "0.8x", "cp -a", lambda: b.ours(t, program=args.before))
        check_copy(flat_tree, os.path.join(d_ours, "flat"))
    if "flatrerun" in cases:
        rerun_case(b, "flatrerun", flat_tree, t, d_ours, d_peer, "0.5x")
    for p in (d_ours, d_peer):
        remove(p)


def check_copy(source, copy):
    a = count_tree(source)
    b = count_tree(copy)
    if a != b:
        raise RuntimeError("the backup holds %d files of %d bytes, the tree %d of %d" %
                           (b[0], b[1], a[0], a[1]))


if __name__ == "__main__":
    main()
