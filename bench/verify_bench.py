#!/usr/bin/python3
"""Verify by the built KelBackup against the standard tools.

Backs up the home-like tree of backup_bench.py (not timed) into a folder of
separate files, then times whole-process verifies of that backup against its
source ("KelBackup <job> /verify /prompt:quiet") side by side in one run,
alternating which side goes first, with

  rsync -a --dry-run --checksum   (reads both sides whole, like a verify)
  diff -r                         (compares every byte)

Prints the best and the median wall time of each side and their ratio (ours /
peer; below 1 is faster). It is no test and never fails on time.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backup_bench as bb  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built KelBackup")
    parser.add_argument("--before", default="",
                        help="an earlier build of KelBackup, run in the same rounds (rows \"<\")")
    parser.add_argument("--files", type=int, default=100000, help="files of the home tree")
    parser.add_argument("--total-mib", type=int, default=1400, help="size of the home tree")
    parser.add_argument("--runs", type=int, default=3, help="runs per side")
    parser.add_argument("--dir", default=os.environ.get("TMPDIR", "/var/tmp"))
    args = parser.parse_args()
    for tool in ("rsync", "diff"):
        if shutil.which(tool) is None:
            sys.exit("missing tool: %s (bash scripts/setup.sh installs it)" % tool)
    base = os.path.join(args.dir, "kelbrin-backup-bench")
    os.makedirs(base, exist_ok=True)
    args.work = os.path.join(base, "verify-work")
    bb.remove(args.work)
    os.makedirs(args.work)
    home_tree = os.path.join(base, "home-%d-%d" % (args.files, args.total_mib), "home")
    try:
        if not os.path.isdir(home_tree):
            bb.remove(os.path.dirname(home_tree))
            bb.log("generating the home tree: %d files, %d MiB ..." % (args.files, args.total_mib))
            bb.gen_home(home_tree + ".part", args.files, args.total_mib, 11)
            os.rename(home_tree + ".part", home_tree)
        b = bb.Bench(args)
        backup = os.path.join(args.work, "backup")
        os.makedirs(backup)
        b.ours(b.task("plain", home_tree, backup))
        copy = os.path.join(backup, "home")
        job = os.path.join(args.work, "verify.vfj")
        with open(job, "w") as f:
            f.write("[Verify]\nSource=%s\nDestDir=%s\nOrigin=0\nUnCompress=1\nLogFile=1\n"
                    % (copy, home_tree))

        def nothing():
            pass

        def verify(program=None):
            return bb.run_timed([program or b.program, job, "/verify", "/prompt:quiet"],
                                env=b.env)

        def before():
            return verify(args.before)

        b.compare("verify", nothing, verify, nothing,
                  lambda: bb.run_timed(["rsync", "-a", "--dry-run", "--checksum",
                                        copy + "/", home_tree + "/"]),
                  "1.0x", "rsync --checksum", before)
        b.compare("verify", nothing, verify, nothing,
                  lambda: bb.run_timed(["diff", "-r", copy, home_tree]), "1.0x", "diff -r", before)
    finally:
        bb.remove(args.work)


if __name__ == "__main__":
    main()
