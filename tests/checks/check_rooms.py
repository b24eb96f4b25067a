#!/usr/bin/env python3
"""One class, one room: a source file defines methods only of the classes
that its own header (the .h of the same name beside it) or the source file
itself declares, so that a reader finds a class's code where its header is.
A class is judged by its outermost name (TOuter for TOuter::TInner::Run).

Today's exceptions stand on a list (tests/checks/room_exceptions.txt), one
"path Class" a line; the list may only shrink: an exception that no longer
occurs must leave it.

With --report the script prints every exception in the list's form and the
classes whose methods are defined in more than one source file, and checks
nothing.

Usage: check_rooms.py [--report] <list> <source folder>
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sizes import strip_code  # noqa: E402

# A class of this code: T or E and a capital (the naming rule).
CLASS_NAME = r"[TE][A-Z]\w*"
# Qualified name of a function defined at namespace level: Outer::...::name(
DEFINED = re.compile(
    r"((?:\w+(?:<[^<>;{}]*>)?\s*::\s*)+)(?:operator\s*[^\s(]+|~?\w+)\s*\(")
DECLARED = re.compile(
    r"\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(" + CLASS_NAME +
    r")\b(?:\s+final)?\s*(?::(?!:)[^;{()]*)?\{")


def classes_declared(code):
    return {m.group(1) for m in DECLARED.finditer(code)}


def methods_defined(code):
    """{outermost class: first line} of the methods defined at namespace level."""
    lines = code.split("\n")
    found = {}
    stack = []  # 'n' namespace or linkage, 'c' type, 'f' function body
    statement_start = 0
    for number, line in enumerate(lines):
        for column, c in enumerate(line):
            if c == "{":
                if any(k == "f" for k in stack) or any(k == "c" for k in stack):
                    stack.append("b")
                    continue
                head = "\n".join(lines[statement_start:number + 1])
                head = head[:len(head) - (len(line) - column)]
                if re.match(r"^\s*(namespace|extern)\b", head) or not head.strip():
                    stack.append("n")
                elif re.match(r"^\s*(?:template\s*<[^{]*>\s*)?(class|struct|enum|union)\b", head) \
                        or "(" not in head or re.search(r"=\s*$", head):
                    stack.append("c")
                else:
                    stack.append("f")
                    m = DEFINED.search(head)
                    if m:
                        outer = re.split(r"\s*::\s*|<", m.group(1).strip())[0]
                        if re.fullmatch(CLASS_NAME, outer):
                            found.setdefault(outer, statement_start + 1 + head[:m.start()].count("\n"))
                statement_start = number + 1 if column == len(line.rstrip()) - 1 else number
            elif c == "}":
                if stack:
                    stack.pop()
                statement_start = number + 1
            elif c == ";" and not any(k in "fcb" for k in stack):
                statement_start = number + 1
    return found


def read(path):
    """The code without comments, strings and preprocessor lines."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_code(f.read())
    return re.sub(r"(?m)^[ \t]*#.*$", "", code)


def measure(folder):
    """(exceptions {(path, class): line}, {class: [paths]} of the methods' files)."""
    base = os.path.dirname(os.path.abspath(folder))
    exceptions = {}
    rooms = {}
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith(".cpp"):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, base)
            code = read(path)
            own = classes_declared(code)
            header = path[:-4] + ".h"
            if os.path.exists(header):
                own |= classes_declared(read(header))
            for cls, line in methods_defined(code).items():
                rooms.setdefault(cls, []).append(rel)
                if cls not in own:
                    exceptions[(rel, cls)] = line
    return exceptions, rooms


def read_list(path):
    listed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                rel, cls = line.split()
                listed.add((rel, cls))
    return listed


def main(argv):
    report = "--report" in argv
    args = [a for a in argv if a != "--report"]
    if len(args) != 2:
        print(__doc__)
        return 2
    list_path, folder = args
    exceptions, rooms = measure(folder)
    if report:
        for rel, cls in sorted(exceptions):
            print(f"{rel} {cls}")
        spread = {c: p for c, p in rooms.items() if len(p) > 1}
        for cls, paths in sorted(spread.items(), key=lambda i: (-len(i[1]), i[0])):
            print(f"# {cls}: {len(paths)} files: {' '.join(sorted(paths))}")
        print(f"# {len(exceptions)} methods' files away from their class's header, "
              f"{len(spread)} classes defined in more than one source file")
        return 0
    listed = read_list(list_path)
    problems = []
    for (rel, cls), line in sorted(exceptions.items()):
        if (rel, cls) not in listed:
            problems.append(f"{rel}:{line}: defines methods of {cls}, which neither "
                            f"{os.path.basename(rel)[:-4]}.h nor the file itself declares")
    for rel, cls in sorted(listed - set(exceptions)):
        problems.append(f"{rel} {cls}: no longer an exception: take it off the list")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} room problem(s); the list is {list_path}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
