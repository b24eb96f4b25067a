#!/usr/bin/env python3
"""The run and the jobs never ask on which medium they work: a destination
or a job's store is chosen once, by its factory, and what differs between a
local folder and a server lives behind it. This check counts the places in
the run's and the jobs' code that still ask (a medium branch): the task's and
the job's server switches (BuFtp, FtpBackup: the files' keys, which their
readers and writers alone name), a reach into the server behind a
destination (.Server()), a cast to a store of one medium, the medium's
traits that stand for "local" or "on a server" (LocalFiles, Connection), and
the destination's own medium questions (OnServer, FMedium, a comparison with
the medium, ServerStore, WayOfMedium). Comments and strings do not count.

Every file with a branch stands on the list (tests/checks/medium_branches.txt)
with its count: the factories with theirs, the rest for now. The list may
only shrink: a file may not hold more branches than it is listed with, and an
entry whose count fell must be lowered (or leave the list at 0). With
--report the script prints the counts in the list's form and checks nothing.

Usage: check_medium.py [--report] <list> <source folder>...
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sizes import read_arguments, read_list, sources, strip_code  # noqa: E402

BRANCHES = [
    re.compile(r"\bFtpBackup\b"),
    re.compile(r"\bBuFtp\b"),
    re.compile(r"(?:\.|->)\s*Server\s*\(\s*\)"),
    re.compile(r"\bdynamic_cast\s*<\s*(?:const\s+)?T(?:Local|Ftp)Store\b"),
    re.compile(r"\.\s*(?:LocalFiles|Connection)\b"),
    re.compile(r"\bOnServer\s*\("),
    re.compile(r"\bFMedium\b"),
    re.compile(r"\bMedium\b\s*[!=]="),
    re.compile(r"\bServerStore\s*\("),
    re.compile(r"\bWayOfMedium\b"),
]
# Where the run and the jobs live, below a source folder; their windows ask
# what the user chooses, which is no medium branch.
SCOPES = ("run", "jobs")
SKIPPED = ("ui",)
# The job file's own keys (where a job's backup lies is written there).
SKIPPED_FILES = ("JobFileIo.cpp", "JobFileIo.h")


def count(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_code(f.read())
    return sum(len(p.findall(line)) for line in code.split("\n") for p in BRANCHES)


def measure(folders, base):
    found = {}
    for folder in folders:
        for scope in SCOPES:
            top = os.path.join(folder, scope)
            if not os.path.isdir(top):
                continue
            for path in sources([top]):
                parts = os.path.relpath(path, top).split(os.sep)
                if any(p in SKIPPED for p in parts[:-1]) or parts[-1] in SKIPPED_FILES:
                    continue
                n = count(path)
                if n:
                    found[os.path.relpath(path, base)] = n
    return found


def main(argv):
    arguments = read_arguments(argv)
    if arguments is None:
        print(__doc__)
        return 2
    report, list_path, folders, base = arguments
    found = measure(folders, base)
    if report:
        for entry, n in sorted(found.items()):
            print(f"{entry} {n}")
        print(f"# {sum(found.values())} medium branches in {len(found)} files")
        return 0
    listed = read_list(list_path)
    problems = []
    for entry, n in sorted(found.items()):
        if entry not in listed:
            problems.append(f"{entry}: {n} medium branch(es), not on the list")
        elif n > listed[entry]:
            problems.append(f"{entry}: {n} medium branches, more than the {listed[entry]} listed")
    for entry, n in sorted(listed.items()):
        if found.get(entry, 0) < n:
            problems.append(f"{entry}: {found.get(entry, 0)} medium branches now, listed with {n}: "
                            "lower the entry (or take it off at 0)")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} medium problem(s); the list is {list_path}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
