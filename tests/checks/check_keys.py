#!/usr/bin/env python3
"""Each file format has one reader and one writer: the key strings of task
and job files, and of the companions' settings files, are spelled only in
their key tables and read and written only by the places of their format.
This check counts, in every other file, the calls of the settings files'
readers and writers (ReadString, WriteInteger, ValueExists, ReadIniString,
...) that name a key of such a format as a string, and every include of a
format's key table. Comments do not count.

The keys of a format are those of its key tables (constants TKey
Name{"Key"} and entries {"Key", &TRecord::Field}); the places of task and
job files, whose tool jobs still spell their keys, add the keys they spell
in such calls. A format's scope is the part of the tree (or the parts) where
its keys mean its keys (a companion's settings are its own folder's); task and job files
share their sections for servers, mail and accounts, so they are one family.
Formats share key names: a call counts once, and a name counts nowhere in a
place of a format that has it as a key.

Every file that still reads or writes keys by hand stands on the list
(tests/checks/key_places.txt) with its count. The list may only shrink: a
file may not hold more than it is listed with, and an entry whose count fell
must be lowered (or leave the list at 0). With --report the script prints
the counts in the list's form and checks nothing.

Usage: check_keys.py [--report] <list> <source folder>
"""

import fnmatch
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sizes import read_arguments, sources, strip_code  # noqa: E402
from counted_places import judge  # noqa: E402

# Paths relative to the source folder; "*" as in a shell pattern.
FORMATS = [
    {
        "name": "task and job files",
        "tables": ["task/TaskFileKeys.h", "task/TaskFileKeys.cpp"],
        "places": [
            "task/TaskFile*",
            "task/TaskModel.cpp",
            "task/FtpParams.cpp",
            "task/MailData.cpp",
            "jobs/RestoreJob.cpp",
            "jobs/VerifyJob.cpp",
            "jobs/CleanupJob.cpp",
            "jobs/JobFileIo.cpp",
        ],
        "scope": "",
        "spelled": True,
    },
    {
        "name": "KlRestore's settings",
        "tables": ["programs/restore/core/KlRestoreKeys.h"],
        "places": ["programs/restore/core/KlRestoreKeys.h", "programs/restore/core/KlRestoreCore.cpp"],
        "scope": "programs/restore",
    },
    {
        "name": "KlMailBackup's settings",
        "tables": ["programs/mailbackup/MailBackupKeys.h"],
        "places": ["programs/mailbackup/MailBackupKeys.h",
                   "programs/mailbackup/MailBackupCore.cpp"],
        "scope": "programs/mailbackup",
    },
    {
        "name": "the program's preferences",
        "tables": ["foundation/ProgSettingsKeys.h"],
        "places": ["foundation/ProgSettings.cpp", "foundation/SuiteSettings.cpp",
                   "programcontrol/MainProgram.cpp"],
        "scope": "",
    },
    {
        "name": "the program's other settings",
        "tables": ["programcontrol/ProgramFileKeys.h", "scheduling/AutoTaskKeys.h",
                   "network/UpdateCheckKeys.h"],
        "places": ["programcontrol/MainProgram.cpp", "programcontrol/AppList.cpp",
                   "scheduling/AutoTask.cpp", "network/UpdateCheck.cpp"],
        # The main program's libraries: the windows of controls/ and the editor
        # keep their places under the same names in sections of their own.
        "scope": ["programcontrol", "scheduling", "network", "mainwindow", "programs/kelbackup"],
    },
    {
        "name": "the type lists",
        "tables": ["editor/TypeListKeys.h"],
        "places": ["editor/EditorRules.cpp"],
        "scope": "editor",
    },
    {
        "name": "KlMobile's device tasks and settings",
        "tables": ["programs/mobile/MobileKeys.h"],
        "places": ["programs/mobile/MobileKeys.h", "programs/mobile/DeviceBackup.cpp",
                   "programs/mobile/MobileCore.cpp"],
        "scope": "programs/mobile",
    },
    {
        "name": "KlPlaner's schedules",
        "tables": ["programs/planer/PlanerKeys.h"],
        "places": ["programs/planer/PlanerKeys.h", "programs/planer/PlanerCore.cpp"],
        "scope": "programs/planer",
    },
]

CALL = re.compile(
    r"\b(?:Read|Write)(?:Ini)?(?:String|Integer|Bool|Int64|Float|Double|DateTime|Date|Time|Binary)"
    r"\s*\(|\b(?:ValueExists|DeleteKey)\s*\(")
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# A key constant (TKey Name{"Key"}) or an entry of a key table ({"Key", &TRecord::Field}).
TABLE_KEY = re.compile(r'\bTKey\s+\w+\s*\{\s*"([^"]+)"\s*\}|\{\s*"([^"]+)"\s*,\s*&')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def call_arguments(code):
    """The argument text of every reader's or writer's call."""
    for m in CALL.finditer(code):
        depth, j = 1, m.end()
        while j < len(code) and depth:
            if code[j] == "(":
                depth += 1
            elif code[j] == ")":
                depth -= 1
            j += 1
        yield code[m.end():j - 1]


def read_code(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return strip_code(f.read(), keep_strings=True)


def matches(rel, patterns):
    return any(fnmatch.fnmatch(rel, p) for p in patterns)


def format_keys(fmt, root):
    keys = set()
    for path in sources([root]):
        rel = os.path.relpath(path, root)
        if rel in fmt["tables"]:
            keys |= {a or b for a, b in TABLE_KEY.findall(read_code(path))}
        if fmt.get("spelled") and matches(rel, fmt["places"]):
            for args in call_arguments(read_code(path)):
                keys |= set(STRING.findall(args))
    return keys


def in_scope(rel, fmt):
    scopes = [fmt["scope"]] if isinstance(fmt["scope"], str) else fmt["scope"]
    return any(not scope or rel.startswith(scope + "/") for scope in scopes)


def measure(root, base):
    """A call counts once, for the keys of the formats whose scope holds the
    file and of which the file is no place; a name that is also a key of a
    format the file is a place of does not count there."""
    formats = [(fmt, format_keys(fmt, root)) for fmt in FORMATS]
    found = {}
    for path in sources([root]):
        rel = os.path.relpath(path, root)
        own, foreign, tables = set(), set(), set()
        for fmt, keys in formats:
            if matches(rel, fmt["places"]) or rel in fmt["tables"]:
                own |= keys
            elif in_scope(rel, fmt):
                foreign |= keys
                tables |= set(fmt["tables"])
        foreign -= own
        if not foreign:
            continue
        code = read_code(path)
        n = sum(1 for args in call_arguments(code) if foreign & set(STRING.findall(args)))
        n += sum(1 for inc in INCLUDE.findall(code) if inc in tables)
        if n:
            entry = os.path.relpath(path, base)
            found[entry] = found.get(entry, 0) + n
    return found


def main(argv):
    arguments = read_arguments(argv)
    if arguments is None or len(arguments[2]) != 1:
        print(__doc__)
        return 2
    report, list_path, folders, base = arguments
    return judge(measure(folders[0], base), report, list_path, "key",
                 "key(s) of a file format read or written by hand", "keys by hand")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
