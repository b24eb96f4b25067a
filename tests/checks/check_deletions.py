#!/usr/bin/env python3
"""Every deletion of the run and the jobs goes through the guarded store:
a step that deletes, clears, moves to the Trash or replaces asks the store
(its guard's layer over a local folder), which judges the folder it acts in
and acts through the handle it judged. This check counts the places in the
run's and the jobs' code that delete beside it: the system's calls that
remove or replace an entry (unlinkat, unlink, rmdir, renameat, rename,
remove), Qt's (QFile::remove, QDir's rmdir, rmpath, removeRecursively),
and the platform's and the file layer's helpers by path or by an open
folder (Xl...Delete..., DeleteDirectoryTree, ForceDeleteFile,
DeleteFileIfExists, DeleteFilesByMask, DeleteFilesOlderThan, MoveToTrashAt,
the platform's MoveToTrash, RemoveStaleStagingAt). A store's own call
(store.DeleteFile, ->MoveToTrash) is no place. Comments and strings do not
count; the windows (ui/) delete nothing of a job's.

The list (tests/checks/deletion_places.txt) may only shrink, as the other
counted checks' lists: a file may not delete beside the store more often
than it is listed with.

Usage: check_deletions.py [--report] <list> <source folder>...
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from counted_places import Places  # noqa: E402

PLACES = [
    re.compile(r"(?<![\w.>])(?:::)?(?:unlinkat|unlink|rmdir|renameat2?)\s*\("),
    re.compile(r"(?<![\w.>])::(?:rename|remove)\s*\("),
    re.compile(r"\bQFile::(?:remove|rename)\s*\("),
    re.compile(r"\.\s*(?:rmdir|rmpath|removeRecursively)\s*\("),
    re.compile(r"\bXl(?:Delete|Remove|TryDelete)\w*\s*\("),
    re.compile(r"\b(?:DeleteDirectoryTree|ForceDeleteFile|DeleteFileIfExists|DeleteFilesByMask|"
               r"DeleteFilesOlderThan|MoveToTrashAt|RemoveStaleStagingAt)\s*\("),
    re.compile(r"(?<![\w.>:])MoveToTrash\s*\("),
]
SCOPES = ("run", "jobs")
SKIPPED = ("ui",)

CHECK = Places(PLACES, SCOPES, "deletion", "deletion(s) beside the store",
               "deletions beside the store", SKIPPED)

if __name__ == "__main__":
    sys.exit(CHECK.main(sys.argv[1:], __doc__))
