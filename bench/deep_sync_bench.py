#!/usr/bin/env python3
"""A synchronising backup (SyncMode=1) of a source N levels deep into a
destination that already holds the same tree (made with cp -a), timed for
KelBackup as a whole process, and for an earlier build with --before. The
destination's work per folder is constant whatever the depth; the ratios
between the depths show how the whole run grows.

  python3 bench/deep_sync_bench.py --program build/bin/KelBackup --depth 250,500,1000
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time


def make_tree(root, depth):
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY)
    for _ in range(depth):
        os.mkdir("a", dir_fd=fd)
        sub = os.open("a", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = sub
    with open(os.open("f.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as f:
        f.write("x")
    os.close(fd)


def one_run(program, depth, tmp):
    work = tempfile.mkdtemp(dir=tmp)
    try:
        home = os.path.join(work, "home")
        for sub in ("", ".config", "runtime", "tmp"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        os.chmod(os.path.join(home, "runtime"), 0o700)
        src, dest = os.path.join(work, "src"), os.path.join(work, "dest")
        make_tree(src, depth)
        os.makedirs(dest)
        subprocess.run(["cp", "-a", src, os.path.join(dest, "src")], check=True)
        task = os.path.join(work, "t.buj")
        with open(task, "w") as f:
            f.write("[Global]\nDestination=%s\nCompress=0\nDestMode=3\nSyncMode=1\nDirCount=1\n"
                    "[Dir000]\nSource=%s\nBackupMode=1\n" % (dest, src))
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                   TMPDIR=os.path.join(home, "tmp"), LANG="C.UTF-8")
        start = time.time()
        r = subprocess.run([program, task, "/force"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=1800)
        return time.time() - start, r.returncode
    finally:
        subprocess.run(["rm", "-rf", work])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--before")
    p.add_argument("--depth", default="250,500,1000")
    args = p.parse_args()
    tmp = os.environ.get("TMPDIR", "/var/tmp")
    for depth in [int(n) for n in args.depth.split(",")]:
        for name, program in (("ours", args.program), ("before", args.before)):
            if program:
                seconds, code = one_run(program, depth, tmp)
                print("depth %6d  %-6s %8.2f s  exit %d" % (depth, name, seconds, code),
                      flush=True)


if __name__ == "__main__":
    main()
