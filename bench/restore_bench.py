#!/usr/bin/python3
"""Restores by the built KelBackup against the standard tools.

Backs up the home-like tree of backup_bench.py (not timed) into a folder of
separate files and into one zip archive, then times whole-process restores
("KelBackup <job> /restore /prompt:quiet") side by side with their peers, in
one run, alternating which side goes first, into emptied folders:

  folder  restore of the backup folder     vs  cp -a of the backup folder
  gzip    restore of per-file gzip copies  vs  find | xargs -0 -P<cores> gunzip -k on a
                                               copy of the backup
  zip     restore of the zip archive       vs  unzip -q, and 7zz x (7z x where 7zz is
                                               not installed)

Prints the best and the median wall time of each side, their ratio (ours /
peer; below 1 is faster), the median processor time of each side and the load.
It is no test and never fails on time.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backup_bench as bb  # noqa: E402


def job(b, name, source, dest, extra=""):
    path = os.path.join(b.work, name + ".rsj")
    with open(path, "w") as f:
        f.write("[Restore]\nSource=%s\nDestDir=%s\nOverwrite=0\nUnCompress=3\nLogFile=1\n%s"
                % (source, dest, extra))
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built KelBackup")
    parser.add_argument("--files", type=int, default=100000, help="files of the home tree")
    parser.add_argument("--total-mib", type=int, default=1400, help="size of the home tree")
    parser.add_argument("--runs", type=int, default=3, help="runs per side and case")
    parser.add_argument("--before", default="",
                        help="an earlier build of KelBackup, run in the same rounds (rows \"<\")")
    parser.add_argument("--cases", default="folder,gzip,zip")
    parser.add_argument("--dir", default=os.environ.get("TMPDIR", "/var/tmp"))
    args = parser.parse_args()
    for tool in ("cp", "unzip", "gunzip"):
        if shutil.which(tool) is None:
            sys.exit("missing tool: %s (bash scripts/setup.sh installs it)" % tool)
    base = os.path.join(args.dir, "kelbrin-backup-bench")
    os.makedirs(base, exist_ok=True)
    args.work = os.path.join(base, "restore-work")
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
        w = args.work
        backup = os.path.join(w, "backup")
        archive_dir = os.path.join(w, "archive")
        ours, peer = os.path.join(w, "ours"), os.path.join(w, "peer")

        def fresh(*paths):
            def prep():
                for p in paths:
                    bb.remove(p)
                    os.makedirs(p)
            return prep

        def restore(j):
            return bb.run_timed([b.program, j, "/restore", "/prompt:quiet"], env=b.env)

        def before(j):
            if not args.before:
                return None
            return lambda: bb.run_timed([args.before, j, "/restore", "/prompt:quiet"], env=b.env)

        if "folder" in args.cases:
            fresh(backup)()
            b.ours(b.task("plain", home_tree, backup))
            j = job(b, "folder", os.path.join(backup, "home"), ours)
            b.compare("folder", fresh(ours), lambda: restore(j), fresh(peer),
                      lambda: bb.run_timed(["cp", "-a", os.path.join(backup, "home"),
                                            peer + "/"]), "0.6x", "cp -a", before(j))
            bb.check_copy(home_tree, ours)
            bb.remove(backup)
        if "gzip" in args.cases:
            gz_backup = os.path.join(w, "gzbackup")
            fresh(gz_backup)()
            b.ours(b.task("gzip", home_tree, gz_backup, "Compress=1\n"))
            j = job(b, "gzip", os.path.join(gz_backup, "home"), ours)
            cores = str(os.cpu_count() or 1)

            def copy_backup():
                fresh(peer)()
                bb.run_timed(["cp", "-a", os.path.join(gz_backup, "home"), peer + "/"])

            # gunzip on every core, a file per process, as people script it. The
            # tree holds files merely named ".gz" (random data), which gunzip
            # refuses and leaves as they are, as the restore does: xargs then
            # ends with 123, which is no failure of the peer here.
            b.compare("gzip", fresh(ours), lambda: restore(j), copy_backup,
                      lambda: bb.run_timed(["sh", "-c", "find \"$1\" -type f -name '*.gz' "
                                            "-print0 | xargs -0 -r -P\"$2\" -n 64 gunzip -k -q; "
                                            "s=$?; [ $s -eq 0 ] || [ $s -eq 123 ]",
                                            "sh", os.path.join(peer, "home"), cores]),
                      "1.0x", "xargs -P%s gunzip -k" % cores, before(j))
            bb.check_copy(home_tree, ours)
            bb.remove(gz_backup)
        if "zip" in args.cases:
            fresh(archive_dir)()
            b.ours(b.task("zip", home_tree, archive_dir,
                          "Compress=1\nDestMode=4\nZipName=bench.zip\n"))
            zips = [n for n in os.listdir(archive_dir) if n.endswith(".zip")]
            archive = os.path.join(archive_dir, zips[0])
            j = job(b, "zip", archive, ours, "RestoreMode=2\n")
            b.compare("zip", fresh(ours), lambda: restore(j), fresh(peer),
                      lambda: bb.run_timed(["unzip", "-q", archive, "-d", peer]), "1.0x",
                      "unzip -q", before(j))
            seven = shutil.which("7zz") or shutil.which("7z")
            if seven:
                b.compare("zip", fresh(ours), lambda: restore(j), fresh(peer),
                          lambda: bb.run_timed([seven, "x", "-y", "-bd", "-o" + peer, archive]),
                          "1.0x", os.path.basename(seven) + " x")
    finally:
        bb.remove(args.work)


if __name__ == "__main__":
    main()
