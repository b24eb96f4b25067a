#!/usr/bin/env python3
"""The run and the jobs never ask on which medium they work: a destination
or a job's store is chosen once, by its factory, and what differs between a
local folder and a server lives behind it. This check counts the places in
the run's and the jobs' code that still ask (a medium branch): the task's and
the job's server switches (BuFtp, FtpBackup: the files' keys, which their
readers and writers alone name), a reach into the server behind a
destination (.Server()), a cast to a store of one medium, the medium's
traits that stand for "local" or "on a server" (LocalFiles, Connection), and
the destination's own medium questions (OnServer, FMedium, ServerStore,
WayOfMedium), and the medium value of the model and the run (TDestMedium)
compared, switched on or named in a case, or turned into the files' switch
outside their readers (MediumOfFtpBackup, FtpBackupOf): what a medium is is
asked of its row (MediumTraits), which a new medium adds, not of its value.
A type of the FTP client, its workers or its store named there counts too:
the run and the jobs reach a server through the store's interfaces
(ServerConnection.h, ServerStore.h, StoreReadWorkers.h); only the server's
settings (TFtpParams) are named, by the server destination and the files.
Comments and strings do not count.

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
from counted_places import Places  # noqa: E402

BRANCHES = [
    re.compile(r"\bFtpBackup\b"),
    re.compile(r"\bBuFtp\b"),
    re.compile(r"(?:\.|->)\s*Server\s*\(\s*\)"),
    re.compile(r"\bdynamic_cast\s*<\s*(?:const\s+)?T(?:Local|Ftp)Store\b"),
    re.compile(r"\.\s*(?:LocalFiles|Connection)\b"),
    re.compile(r"\bOnServer\s*\("),
    re.compile(r"\bFMedium\b"),
    # A comparison with the medium, counted once whichever side names it.
    re.compile(r"(?:\bMedium\b|\bTDestMedium::\w+)\s*[!=]=|[!=]=\s*(?:TDestMedium::|(?:[\w.]|->)*\bMedium\b)"),
    re.compile(r"\bswitch\s*\(\s*(?:[\w.]|->)*\bMedium\s*\)"),
    re.compile(r"\bcase\s+TDestMedium::"),
    re.compile(r"\b(?:MediumOfFtpBackup|FtpBackupOf)\s*\("),
    re.compile(r"\bServerStore\s*\("),
    re.compile(r"\bWayOfMedium\b"),
    # A type of the FTP client, its workers or its store; the server's
    # settings (TFtpParams), which the task and job files hold, are none.
    re.compile(r"\bT(?:Ext|Read|Write|Compare)?Ftp(?!(?:Proxy)?Params\b)\w*"),
]
# Where the run and the jobs live, below a source folder; their windows ask
# what the user chooses, which is no medium branch.
SCOPES = ("run", "jobs")
SKIPPED = ("ui",)
# The job file's own keys (where a job's backup lies is written there).
SKIPPED_FILES = ("JobFileIo.cpp", "JobFileIo.h")

CHECK = Places(BRANCHES, SCOPES, "medium", "medium branch(es)", "medium branches", SKIPPED, SKIPPED_FILES)

if __name__ == "__main__":
    sys.exit(CHECK.main(sys.argv[1:], __doc__))
