"""What check_medium.py, check_deletions.py, check_forms.py and check_keys.py share: they
count the places in some folders of the sources that a pattern finds (code
only: comments never count, strings only where a check says so) and hold the counts to a list that
may only shrink. A file may not hold more places than it is listed with, and
an entry whose count fell must be lowered (or leave the list at 0). With
--report a check prints the counts in the list's form and checks nothing.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sizes import read_arguments, read_list, sources, strip_code  # noqa: E402


class Places:
    """patterns: the compiled expressions that find a place; scopes: the
    folders below a source folder that are looked at (empty: all of it);
    skipped: folder names below them that are not; skipped_files: file
    names that are not; strings: whether a place may be a string (comments
    never are); kind, either and plural name a place in the
    messages ("medium", "medium branch(es)", "medium branches")."""

    def __init__(self, patterns, scopes, kind, either, plural, skipped=(), skipped_files=(),
                 strings=False):
        self.patterns = patterns
        self.strings = strings
        self.scopes = scopes
        self.kind, self.either, self.plural = kind, either, plural
        self.skipped = skipped
        self.skipped_files = skipped_files

    def count(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            code = strip_code(f.read(), self.strings)
        return sum(len(p.findall(line)) for line in code.split("\n") for p in self.patterns)

    def measure(self, folders, base):
        found = {}
        for folder in folders:
            for scope in self.scopes or ("",):
                top = os.path.join(folder, scope) if scope else folder
                if not os.path.isdir(top):
                    continue
                for path in sources([top]):
                    parts = os.path.relpath(path, top).split(os.sep)
                    if any(p in self.skipped for p in parts[:-1]) or parts[-1] in self.skipped_files:
                        continue
                    n = self.count(path)
                    if n:
                        found[os.path.relpath(path, base)] = n
        return found

    def main(self, argv, doc):
        arguments = read_arguments(argv)
        if arguments is None:
            print(doc)
            return 2
        report, list_path, folders, base = arguments
        return judge(self.measure(folders, base), report, list_path, self.kind, self.either,
                     self.plural)


def judge(found, report, list_path, kind, either, plural):
    """Holds the counts found ({entry: places}) to the list at list_path, or
    with report prints them in the list's form; the exit code."""
    if report:
        for entry, n in sorted(found.items()):
            print(f"{entry} {n}")
        print(f"# {sum(found.values())} {plural} in {len(found)} files")
        return 0
    listed = read_list(list_path)
    problems = []
    for entry, n in sorted(found.items()):
        if entry not in listed:
            problems.append(f"{entry}: {n} {either}, not on the list")
        elif n > listed[entry]:
            problems.append(f"{entry}: {n} {plural}, more than the {listed[entry]} listed")
    for entry, n in sorted(listed.items()):
        if found.get(entry, 0) < n:
            problems.append(f"{entry}: {found.get(entry, 0)} {plural} now, listed with {n}: "
                            "lower the entry (or take it off at 0)")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} {kind} problem(s); the list is {list_path}")
        return 1
    return 0
